#pragma once
// A fresh folder of one test's own, removed with everything in it when the test ends. Tests of
// one program may run at the same time (ctest -j), so no two share a folder or a file name.

#include <gtest/gtest.h>

#include <filesystem>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>

class TempFolder {
  public:
    // The folder is made under the test framework's temporary directory ($TEST_TMPDIR, $TMPDIR
    // or /tmp), named after `prefix` so that a leftover says which suite made it.
    explicit TempFolder(const std::string& prefix = "kopa-test") {
        std::string pattern = testing::TempDir() + prefix + "-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "cannot make a temporary folder from " << pattern;
            return;
        }
        path_ = pattern;
    }
    ~TempFolder() {
        if (!previous_.empty()) {
            std::error_code ignored;
            std::filesystem::current_path(previous_, ignored);
        }
        if (path_.empty()) return;
        // A test may have taken the permissions away to make writes fail; give them back so that
        // the folder can be emptied.
        ::chmod(path_.c_str(), 0700);
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::filesystem::path& name) const {
        return path_ / name;
    }

    // Makes the folder the working directory until the fixture goes away (for code that opens
    // its file dialogs or writes its files where it runs).
    void enter() {
        if (previous_.empty()) previous_ = std::filesystem::current_path();
        std::filesystem::current_path(path_);
    }

  private:
    std::filesystem::path path_;
    std::filesystem::path previous_;
};
