// SHA-256 against the published test vectors, and the same digest whatever pieces the bytes come
// in (the sound fingerprint feeds it a measure at a time).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/sha256.h"

namespace {

// Hashes the text in one update call, which makes it the reference that the piecewise test
// compares against. The length comes from the string, so zero bytes inside it count as data.
std::string digestOf(const std::string& text) {
    Sha256 sha;
    sha.update(text.data(), text.size());
    return Sha256::hex(sha.finish());
}

TEST(Sha256, KnownVectors) {
    const struct {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqr"
         "lmnopqrsmnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {std::string(1000000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
        // 55, 56 and 64 bytes: the padding fits the block, just does not, and needs one more.
        {std::string(55, 'x'), "d5e285683cd4efc02d021a5c62014694958901005d6f71e89e0989fac77e4072"},
        {std::string(56, 'x'), "04c26261370ee7541549d16dee320c723e3fd14671e66a099afe0a377c16888e"},
        {std::string(64, 'x'), "7ce100971f64e7001e8fe5a51973ecdfe1ced42befe7ee8d5fd6219506b5393c"},
    };
    // The digest column is a plain C string, but the left side is a std::string, so the comparison
    // is by content.
    for (const auto& c : cases)
        EXPECT_EQ(digestOf(c.input), c.digest) << c.input.size() << " bytes";
}

TEST(Sha256, PiecesGiveTheSameDigestAndFinishStartsOver) {
    std::string text;
    // 300 bytes are four whole 64-byte blocks and 44 bytes more, so both full blocks and a partly
    // filled one are covered.
    for (int i = 0; i < 300; ++i)
        text += static_cast<char>(i * 7 + 3);
    const std::string whole = digestOf(text);
    // The sizes lie around the 64-byte block: below it, exactly on it and just above it, where
    // leftover bytes have to be joined with the next piece.
    for (size_t piece : {1u, 3u, 63u, 64u, 65u, 127u, 200u}) {
        Sha256 sha;
        // The last piece is cut to what remains: with pieces of 65 the fifth starts at 260 and
        // holds 40 bytes.
        for (size_t at = 0; at < text.size(); at += piece)
            sha.update(text.data() + at, std::min(piece, text.size() - at));
        EXPECT_EQ(Sha256::hex(sha.finish()), whole) << piece;
        // The same object is used again without any reset call, so this digest is right only if
        // finish cleared the earlier 300 bytes and their count.
        sha.update("abc", 3);
        EXPECT_EQ(Sha256::hex(sha.finish()),
                  "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
}

} // namespace
