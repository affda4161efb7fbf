#pragma once
// Little-endian writers and readers for every byte layout the stand-in keeps
// on disk or hands to callers as an item value. Nothing is ever copied from a
// struct's memory: each field is written and read on its own, so files are the
// same on every host.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>

#include "platform/notesapi/types.h"

namespace parvane::notesapi {

// Appends to a byte string.
class OdsWriter {
 public:
  explicit OdsWriter(std::string& out) : out_(out) {}

  void byte(std::uint8_t v) { out_.push_back(static_cast<char>(v)); }
  void word(std::uint16_t v) {
    byte(static_cast<std::uint8_t>(v));
    byte(static_cast<std::uint8_t>(v >> 8));
  }
  void dword(std::uint32_t v) {
    word(static_cast<std::uint16_t>(v));
    word(static_cast<std::uint16_t>(v >> 16));
  }
  void qword(std::uint64_t v) {
    dword(static_cast<std::uint32_t>(v));
    dword(static_cast<std::uint32_t>(v >> 32));
  }
  void number(double v) {
    std::uint64_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    qword(bits);
  }
  void timedate(const TIMEDATE& t) {
    dword(t.Innards[0]);
    dword(t.Innards[1]);
  }
  void unid(const UNID& u) {
    timedate(u.File);
    timedate(u.Note);
  }
  void originatorId(const ORIGINATORID& o) {
    timedate(o.File);
    timedate(o.Note);
    dword(o.Sequence);
    timedate(o.SequenceTime);
  }
  void noteLink(const NOTELINK& l) {
    timedate(l.File);
    unid(l.View);
    unid(l.Note);
  }
  void replicaInfo(const DBREPLICAINFO& r) {
    timedate(r.ID);
    word(r.Flags);
    word(r.CutoffInterval);
    timedate(r.Cutoff);
  }
  void bytes(std::string_view b) { out_.append(b); }
  void bytes(const void* p, size_t n) { out_.append(static_cast<const char*>(p), n); }

 private:
  std::string& out_;
};

// Reads from a byte span. Every read checks the bounds: reading past the end
// returns false and leaves the reader failed (all later reads fail too), so a
// caller may read a whole record and test once.
class OdsReader {
 public:
  OdsReader(const void* data, size_t size) : p_(static_cast<const std::uint8_t*>(data)), size_(size) {}
  explicit OdsReader(std::string_view b) : OdsReader(b.data(), b.size()) {}

  bool ok() const { return ok_; }
  size_t position() const { return pos_; }
  size_t remaining() const { return ok_ ? size_ - pos_ : 0; }

  bool skip(size_t n) {
    if (!need(n)) return false;
    pos_ += n;
    return true;
  }
  bool byte(std::uint8_t& v) {
    if (!need(1)) return false;
    v = p_[pos_++];
    return true;
  }
  bool word(std::uint16_t& v) {
    if (!need(2)) return false;
    v = static_cast<std::uint16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
    pos_ += 2;
    return true;
  }
  bool dword(std::uint32_t& v) {
    if (!need(4)) return false;
    v = static_cast<std::uint32_t>(p_[pos_]) | (static_cast<std::uint32_t>(p_[pos_ + 1]) << 8) |
        (static_cast<std::uint32_t>(p_[pos_ + 2]) << 16) | (static_cast<std::uint32_t>(p_[pos_ + 3]) << 24);
    pos_ += 4;
    return true;
  }
  bool qword(std::uint64_t& v) {
    std::uint32_t lo = 0, hi = 0;
    if (!dword(lo) || !dword(hi)) return false;
    v = (static_cast<std::uint64_t>(hi) << 32) | lo;
    return true;
  }
  bool number(double& v) {
    std::uint64_t bits = 0;
    if (!qword(bits)) return false;
    std::memcpy(&v, &bits, sizeof v);
    return true;
  }
  bool timedate(TIMEDATE& t) { return dword(t.Innards[0]) && dword(t.Innards[1]); }
  bool unid(UNID& u) { return timedate(u.File) && timedate(u.Note); }
  bool originatorId(ORIGINATORID& o) {
    return timedate(o.File) && timedate(o.Note) && dword(o.Sequence) && timedate(o.SequenceTime);
  }
  bool noteLink(NOTELINK& l) { return timedate(l.File) && unid(l.View) && unid(l.Note); }
  bool replicaInfo(DBREPLICAINFO& r) {
    return timedate(r.ID) && word(r.Flags) && word(r.CutoffInterval) && timedate(r.Cutoff);
  }
  bool bytes(size_t n, std::string_view& out) {
    if (!need(n)) return false;
    out = std::string_view(reinterpret_cast<const char*>(p_ + pos_), n);
    pos_ += n;
    return true;
  }

 private:
  bool need(size_t n) {
    if (!ok_ || n > size_ - pos_) ok_ = false;
    return ok_;
  }

  const std::uint8_t* p_;
  size_t size_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace parvane::notesapi
