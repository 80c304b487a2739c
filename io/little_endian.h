// Little-endian fields in a byte buffer, read and written one after another with the bounds
// checked: the song file and the WAV header are made of them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

// Reads from `size` bytes at `data`. A read that would go past the end fails, takes nothing and
// leaves the position where it was, so the caller can say which field the data ended in.
class LittleEndianReader {
  public:
    LittleEndianReader(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    size_t left() const { return size_ - pos_; }

    bool readU8(uint8_t& value) {
        if (left() < 1) return false;
        value = data_[pos_++];
        return true;
    }
    bool readInt16(int16_t& value) {
        if (left() < 2) return false;
        value = static_cast<int16_t>(static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8));
        pos_ += 2;
        return true;
    }
    bool readInt32(int32_t& value) {
        if (left() < 4) return false;
        const uint8_t* p = data_ + pos_;
        value = static_cast<int32_t>(uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 |
                                     uint32_t{p[3]} << 24);
        pos_ += 4;
        return true;
    }
    // The next `count` bytes as they stand; null, taking nothing, when fewer are left.
    const uint8_t* readBytes(size_t count) {
        if (left() < count) return nullptr;
        const uint8_t* p = data_ + pos_;
        pos_ += count;
        return p;
    }

  private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Writes into `size` bytes at `data`. A write that would go past the end writes nothing and
// makes ok() false for good, so a run of writes is checked once at its end.
class LittleEndianWriter {
  public:
    LittleEndianWriter(uint8_t* data, size_t size) : data_(data), size_(size) {}

    bool ok() const { return ok_; }
    // Where the next byte goes.
    uint8_t* position() const { return data_ + pos_; }
    size_t written() const { return pos_; }

    void putU8(uint8_t value) {
        if (uint8_t* p = take(1)) p[0] = value;
    }
    void putU16(uint16_t value) {
        if (uint8_t* p = take(2)) {
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
        }
    }
    void putU32(uint32_t value) {
        if (uint8_t* p = take(4)) {
            p[0] = static_cast<uint8_t>(value);
            p[1] = static_cast<uint8_t>(value >> 8);
            p[2] = static_cast<uint8_t>(value >> 16);
            p[3] = static_cast<uint8_t>(value >> 24);
        }
    }
    void putInt32(int32_t value) { putU32(static_cast<uint32_t>(value)); }
    void putBytes(const void* bytes, size_t count) {
        if (uint8_t* p = take(count)) std::memcpy(p, bytes, count);
    }

  private:
    uint8_t* take(size_t count) {
        if (!ok_ || size_ - pos_ < count) {
            ok_ = false;
            return nullptr;
        }
        uint8_t* p = data_ + pos_;
        pos_ += count;
        return p;
    }

    uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    bool ok_ = true;
};
