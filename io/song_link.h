// A song as a link: the page's address with the song file and its sound fingerprint after `#`,
//   BASE#song=SONG&sound=SHA256-BYTES
// where SONG is the .ptf bytes as a raw deflate stream (RFC 1951), base64url without padding.
// The page reads any valid deflate stream (its own links come from the browser's compressor);
// the links written here use stored blocks, which every inflater reads the same way.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The link to `base` (anything after a `#` in it is dropped) holding `song` and the fingerprint.
std::string songLink(const std::string& base, const std::vector<uint8_t>& song,
                     const std::string& soundSha256, int64_t soundBytes);

// `data` as a raw deflate stream of stored blocks (one for empty data).
std::vector<uint8_t> deflateStored(const std::vector<uint8_t>& data);

// base64url (RFC 4648 section 5), without padding.
std::string base64Url(const std::vector<uint8_t>& data);
