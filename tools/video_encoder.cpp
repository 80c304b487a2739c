// The MP4 encoder of kopa-cli video, FFmpeg's part: built as the module kopa-video.so, which the
// command loads (tools/video_writer.cpp).
#include "tools/video_encoder.h"

#include <algorithm>
#include <cstring>
#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
}

#include "gfx/framebuffer.h"

namespace {

// Also the denominator of the audio time base, so a sound timestamp is a plain count of samples.
constexpr int AUDIO_RATE = 22050;

std::string errorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    return text;
}

// The muxer's bytes go straight to the sink, in order: a fragmented MP4 (the index up front,
// then a fragment a second) needs no seeking back, so memory use does not grow with the song
// and a pipe or device can take the file.
int writeOut(void* opaque, uint8_t* data, int size) {
    // start() passes the address of a ByteSink as the opaque pointer, so it has to be cast back to
    // exactly that type.
    static_cast<ByteSink*>(opaque)->write(data, static_cast<size_t>(size));
    // ByteSink::write has no result, so the whole size is reported as taken.
    return size;
}

// Calls go setUp, start, then addFrame and addSamples as the material comes, then finish. Both
// encoders share packet_ and the one muxer; each error comes back as false with `reason` filled.
class FfmpegVideoEncoder : public VideoEncoder {
  public:
    // Also runs after a setUp or start that stopped half way: FFmpeg's free functions accept the
    // pointers still null. The streams belong to format_ and go with it.
    ~FfmpegVideoEncoder() override {
        av_frame_free(&videoFrame_);
        av_frame_free(&audioFrame_);
        av_packet_free(&packet_);
        avcodec_free_context(&video_);
        avcodec_free_context(&audio_);
        if (format_) {
            if (format_->pb) {
                // The muxer does not free an I/O context it was given, and avio_context_free
                // leaves the buffer alone. The buffer is taken from pb, since FFmpeg may have
                // replaced the one start() allocated.
                av_freep(&format_->pb->buffer);
                avio_context_free(&format_->pb);
            }
            avformat_free_context(format_);
        }
    }

    bool setUp(int fps, std::string& reason) {
        const int code = avformat_alloc_output_context2(&format_, nullptr, "mp4", nullptr);
        if (code < 0) return fail("no MP4 muxer", code, reason);
        // The order fixes the stream numbers: video is stream 0, sound stream 1.
        return openVideo(fps, reason) && openAudio(reason);
    }

    bool start(ByteSink& sink, std::string& reason) override {
        constexpr int IO_BUFFER = 1 << 16;
        auto* buffer = static_cast<uint8_t*>(av_malloc(IO_BUFFER));
        // The 1 makes the context writable; there is no read or seek callback, only writeOut. The
        // context keeps the address of `sink`.
        format_->pb = avio_alloc_context(buffer, IO_BUFFER, 1, &sink, nullptr, &writeOut, nullptr);
        if (!format_->pb) return fail("no output buffer", AVERROR(ENOMEM), reason);
        format_->pb->seekable = 0;
        AVDictionary* muxing = nullptr;
        // A fragment begins at each video keyframe, the index written up front holds no samples,
        // and data offsets count from the fragment's own start, so nothing written earlier needs
        // patching.
        av_dict_set(&muxing, "movflags", "frag_keyframe+empty_moov+default_base_moof", 0);
        const int code = avformat_write_header(format_, &muxing);
        // avformat_write_header leaves the options it did not use in the dictionary, so it is
        // freed before the result is looked at.
        av_dict_free(&muxing);
        if (code < 0) return fail("cannot start the MP4 file", code, reason);
        packet_ = av_packet_alloc();
        return true;
    }

    bool addFrame(const std::vector<uint32_t>& pixels, std::string& reason) override {
        // The encoder may still hold a reference to the previous picture's buffer; this gives the
        // frame a buffer of its own in that case, so the copy below cannot alter a picture being
        // encoded.
        int code = av_frame_make_writable(videoFrame_);
        if (code < 0) return fail("cannot write a frame", code, reason);
        // Row by row, because FFmpeg may pad its rows: linesize is in bytes and can exceed
        // FRAME_WIDTH * 4. `pixels` must hold at least VISIBLE_HEIGHT full rows.
        for (int y = 0; y < VISIBLE_HEIGHT; ++y)
            std::memcpy(videoFrame_->data[0] + y * videoFrame_->linesize[0],
                        pixels.data() + static_cast<size_t>(y) * FRAME_WIDTH, FRAME_WIDTH * 4);
        videoFrame_->pts = framesAdded_++;
        return encode(video_, videoStream_, videoFrame_, reason);
    }

    // The encoder wants chunks of exactly frame_size samples, so whatever does not fill one waits
    // in pending_. With a frame size of 4096, 10000 samples give two chunks and leave 1808.
    bool addSamples(const int16_t* samples, size_t count, std::string& reason) override {
        pending_.insert(pending_.end(), samples, samples + count);
        size_t used = 0;
        const auto chunk = static_cast<size_t>(audio_->frame_size);
        for (; pending_.size() - used >= chunk; used += chunk)
            if (!encodeSamples(pending_.data() + used, chunk, reason)) return false;
        // Erased once after the loop, so the remainder is moved down a single time however many
        // chunks went out.
        pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(used));
        return true;
    }

    bool finish(std::string& reason) override {
        // Only the last chunk may be shorter than frame_size, so the remainder goes out here,
        // before the flush.
        if (!pending_.empty() && !encodeSamples(pending_.data(), pending_.size(), reason))
            return false;
        pending_.clear();
        // A null frame tells the encoder that its input has ended and makes it hand over what it
        // holds back; it takes no more frames afterwards. Both must be drained before the trailer
        // is written.
        if (!encode(video_, videoStream_, nullptr, reason) ||
            !encode(audio_, audioStream_, nullptr, reason))
            return false;
        const int code = av_write_trailer(format_);
        if (code < 0) return fail("cannot end the MP4 file", code, reason);
        // What is left in the I/O buffer has to reach the sink before the caller commits its file.
        avio_flush(format_->pb);
        return true;
    }

  private:
    static bool fail(const char* what, int code, std::string& reason) {
        reason = std::string(what) + ": " + errorText(code);
        return false;
    }

    bool openVideo(int fps, std::string& reason) {
        const AVCodec* codec = avcodec_find_encoder_by_name("libx264rgb");
        if (!codec) return fail("no libx264rgb encoder", AVERROR_ENCODER_NOT_FOUND, reason);
        video_ = avcodec_alloc_context3(codec);
        video_->width = FRAME_WIDTH;
        video_->height = VISIBLE_HEIGHT;
        video_->time_base = AVRational{1, fps};
        video_->framerate = AVRational{fps, 1};
        // The frame buffer's 0x00RRGGBB words are B, G, R, 0 in memory.
        video_->pix_fmt = AV_PIX_FMT_BGR0;
        // At most one second between keyframes; as fragments are cut at keyframes, this also sets
        // their length.
        video_->gop_size = fps;
        // MP4 keeps the codec's headers in the index, not in the packets. The flag must be set
        // before avcodec_open2 to have effect.
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            video_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        av_opt_set(video_->priv_data, "qp", "0", 0); // lossless
        av_opt_set(video_->priv_data, "preset", "ultrafast", 0);
        int code = avcodec_open2(video_, codec, nullptr);
        if (code < 0) return fail("cannot open the video encoder", code, reason);
        videoStream_ = avformat_new_stream(format_, nullptr);
        videoStream_->time_base = video_->time_base;
        // Copied after the open, since the encoder fills in its header data there.
        avcodec_parameters_from_context(videoStream_->codecpar, video_);
        videoFrame_ = av_frame_alloc();
        videoFrame_->format = video_->pix_fmt;
        videoFrame_->width = FRAME_WIDTH;
        videoFrame_->height = VISIBLE_HEIGHT;
        code = av_frame_get_buffer(videoFrame_, 0);
        if (code < 0) return fail("no frame buffer", code, reason);
        return true;
    }

    bool openAudio(std::string& reason) {
        const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_ALAC);
        if (!codec) return fail("no ALAC encoder", AVERROR_ENCODER_NOT_FOUND, reason);
        audio_ = avcodec_alloc_context3(codec);
        // Planar, but with one channel all samples lie in data[0], so encodeSamples can copy them
        // in one piece.
        audio_->sample_fmt = AV_SAMPLE_FMT_S16P;
        audio_->sample_rate = AUDIO_RATE;
        av_channel_layout_default(&audio_->ch_layout, 1);
        audio_->time_base = AVRational{1, AUDIO_RATE};
        if (format_->oformat->flags & AVFMT_GLOBALHEADER)
            audio_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        int code = avcodec_open2(audio_, codec, nullptr);
        if (code < 0) return fail("cannot open the audio encoder", code, reason);
        audioStream_ = avformat_new_stream(format_, nullptr);
        audioStream_->time_base = audio_->time_base;
        avcodec_parameters_from_context(audioStream_->codecpar, audio_);
        // No buffer yet: encodeSamples allocates one for each chunk, as the last can be shorter.
        audioFrame_ = av_frame_alloc();
        return true;
    }

    bool encodeSamples(const int16_t* samples, size_t count, std::string& reason) {
        // Drops the previous chunk's buffer, which the encoder may still reference, and resets
        // every field; that is why format, rate and layout are set again each time.
        av_frame_unref(audioFrame_);
        audioFrame_->format = audio_->sample_fmt;
        audioFrame_->sample_rate = AUDIO_RATE;
        av_channel_layout_copy(&audioFrame_->ch_layout, &audio_->ch_layout);
        audioFrame_->nb_samples = static_cast<int>(count);
        int code = av_frame_get_buffer(audioFrame_, 0);
        if (code < 0) return fail("no sample buffer", code, reason);
        std::memcpy(audioFrame_->data[0], samples, count * sizeof(int16_t));
        // The position of the chunk's first sample: after one chunk of 4096, the next is stamped
        // 4096.
        audioFrame_->pts = samplesAdded_;
        samplesAdded_ += static_cast<int64_t>(count);
        return encode(audio_, audioStream_, audioFrame_, reason);
    }

    // Sends one frame, or null to drain, and moves every packet that is ready into the muxer. One
    // frame may yield no packet or several.
    bool encode(AVCodecContext* codec, AVStream* stream, AVFrame* frame, std::string& reason) {
        int code = avcodec_send_frame(codec, frame);
        if (code < 0) return fail("cannot encode", code, reason);
        for (;;) {
            code = avcodec_receive_packet(codec, packet_);
            // EAGAIN means the encoder needs more input, AVERROR_EOF that it is drained. Reading
            // until one of them comes leaves the encoder ready for the next frame.
            if (code == AVERROR(EAGAIN) || code == AVERROR_EOF) return true;
            if (code < 0) return fail("cannot encode", code, reason);
            // Every frame lasts one frame time; the encoder leaves the last one without a
            // length, which would drop it from the file's count.
            if (codec == video_ && packet_->duration == 0) packet_->duration = 1;
            // avformat_write_header may have replaced the stream's time base. From 1/30 to
            // 1/15360, for example, timestamp 3 becomes 1536.
            av_packet_rescale_ts(packet_, codec->time_base, stream->time_base);
            packet_->stream_index = stream->index;
            // Takes over the packet's data and leaves packet_ blank for the next round, so no
            // unref is needed. The muxer queues packets to order the two streams by time.
            code = av_interleaved_write_frame(format_, packet_);
            if (code < 0) return fail("cannot write the MP4 data", code, reason);
        }
    }

    AVFormatContext* format_ = nullptr;
    AVCodecContext* video_ = nullptr;
    AVCodecContext* audio_ = nullptr;
    AVStream* videoStream_ = nullptr;
    AVStream* audioStream_ = nullptr;
    AVFrame* videoFrame_ = nullptr;
    AVFrame* audioFrame_ = nullptr;
    AVPacket* packet_ = nullptr;
    // Samples not yet encoded; fewer than one chunk after a successful addSamples.
    std::vector<int16_t> pending_;
    // The next picture's timestamp, in units of 1/fps.
    int64_t framesAdded_ = 0;
    int64_t samplesAdded_ = 0;
};

} // namespace

// C linkage keeps the symbol's name unmangled, so that dlsym finds it.
extern "C" VideoEncoder* kopaCreateVideoEncoder(int fps, std::string& reason) {
    // Applies to FFmpeg's logging in the whole process: messages below error level are not
    // printed.
    av_log_set_level(AV_LOG_ERROR);
    auto encoder = std::make_unique<FfmpegVideoEncoder>();
    // On failure the unique_ptr destroys the partly built encoder.
    if (!encoder->setUp(fps, reason)) return nullptr;
    return encoder.release();
}
