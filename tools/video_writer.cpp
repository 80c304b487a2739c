// VideoWriter: the encoder module, loaded on first use, writing through the safe writer.
#include "tools/video_writer.h"

#include <climits>
#include <dlfcn.h>
#include <memory>
#include <string>
#include <unistd.h>

#include "tools/video_encoder.h"

namespace {

// The module next to the program in the build tree, or in the installed library folder.
std::string modulePath() {
    char self[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return {};
    std::string dir(self, static_cast<size_t>(length));
    dir.erase(dir.rfind('/') + 1);
    for (const std::string& candidate :
         {dir + "kopa-video.so", dir + "../" KOPA_VIDEO_MODULE_DIR "/kopa-video.so"})
        if (::access(candidate.c_str(), R_OK) == 0) return candidate;
    return {};
}

CreateVideoEncoder loadModule(std::string& reason) {
    // Loaded once and kept for the process's life.
    static void* module = nullptr;
    if (!module) {
        const std::string path = modulePath();
        if (path.empty()) {
            reason =
                "no video module kopa-video.so next to kopa-cli or in ../" KOPA_VIDEO_MODULE_DIR;
            return nullptr;
        }
        module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            reason = std::string("cannot load the video module: ") + ::dlerror();
            return nullptr;
        }
    }
    auto* create = reinterpret_cast<CreateVideoEncoder>(::dlsym(module, "kopaCreateVideoEncoder"));
    if (!create) reason = "the video module has no encoder";
    return create;
}

class FileSink : public ByteSink {
  public:
    void write(const uint8_t* data, size_t size) override { out.write(data, size); }
    SafeFileWriter out; // uncommitted until the end: a failed video leaves no file
};

class EncodedVideoWriter : public VideoWriter {
  public:
    explicit EncodedVideoWriter(VideoEncoder* encoder) : encoder_(encoder) {}

    bool start(const OutputTarget& target, std::string& reason) {
        return sink_.out.open(target, reason) && encoder_->start(sink_, reason);
    }
    bool addFrame(const std::vector<uint32_t>& pixels, std::string& reason) override {
        return encoder_->addFrame(pixels, reason);
    }
    bool addSamples(const int16_t* samples, size_t count, std::string& reason) override {
        return encoder_->addSamples(samples, count, reason);
    }
    bool finish(std::string& reason) override {
        return encoder_->finish(reason) && sink_.out.commit(reason);
    }

  private:
    // Declared first so that the encoder, which writes into the sink, goes before it.
    FileSink sink_;
    std::unique_ptr<VideoEncoder> encoder_;
};

} // namespace

std::unique_ptr<VideoWriter> VideoWriter::create(const OutputTarget& target, int fps,
                                                 std::string& reason) {
    const CreateVideoEncoder create = loadModule(reason);
    if (!create) return nullptr;
    VideoEncoder* encoder = create(fps, reason);
    if (!encoder) return nullptr;
    auto writer = std::make_unique<EncodedVideoWriter>(encoder);
    if (!writer->start(target, reason)) return nullptr;
    return writer;
}
