// Memory handles, status texts and the little-endian layouts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/notesapi/memory.h"
#include "platform/notesapi/notesapi.h"
#include "platform/notesapi/ods.h"

using namespace parvane::notesapi;

// Checks the handle-based memory calls, the lookup of texts for status codes, and the
// little-endian writer and reader for stored records. A block is used through its handle: it is
// locked to get an address, unlocked before it is resized, and freed last. The layout tests write
// values into a string with OdsWriter and read them back in the same order with OdsReader, whose
// first failure makes later reads fail too.
TEST(MemoryHandles, AllocLockWriteGrowFree) {
  // The baseline is taken first because other blocks may already be alive, so the final check
  // compares with this number and not with zero.
  size_t before = liveBlocks();
  DHANDLE h = NULLHANDLE;
  ASSERT_EQ(OSMemAlloc(BLK_MEM_ALLOC, 4, &h), NOERROR);
  ASSERT_NE(h, NULLHANDLE);
  auto* p = static_cast<char*>(OSLockObject(h));
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(std::string(p, 4), std::string(4, '\0'));  // new blocks are zeroed
  std::memcpy(p, "abcd", 4);
  // A locked block keeps its address: growing it is refused until unlocked.
  EXPECT_EQ(OSMemRealloc(h, 100000), ERR_HANDLE_LOCKED);
  // One lock was taken, so one unlock releases it and a second one reports that there was nothing
  // to release. The realloc that was refused above can then go through.
  EXPECT_TRUE(OSUnlockObject(h));
  EXPECT_FALSE(OSUnlockObject(h));  // not locked any more
  ASSERT_EQ(OSMemRealloc(h, 100000), NOERROR);
  DWORD size = 0;
  ASSERT_EQ(OSMemGetSize(h, &size), NOERROR);
  EXPECT_EQ(size, 100000u);
  // Growing may move an unlocked block, so the address is fetched again. The four old bytes
  // survive and the added ones, index 4 up to 99999, are expected to be zero.
  p = static_cast<char*>(OSLockObject(h));
  EXPECT_EQ(std::string(p, 5), std::string("abcd\0", 5));
  EXPECT_EQ(p[99999], '\0');
  OSUnlockObject(h);
  EXPECT_EQ(OSMemFree(h), NOERROR);
  EXPECT_EQ(liveBlocks(), before);
}

TEST(MemoryHandles, InvalidHandlesAreRefused) {
  DHANDLE h = NULLHANDLE;
  ASSERT_EQ(OSMemAlloc(BLK_MEM_ALLOC, 0, &h), NOERROR);
  EXPECT_NE(OSLockObject(h), nullptr);  // an empty block still has an address
  OSUnlockObject(h);
  ASSERT_EQ(OSMemFree(h), NOERROR);
  // Freed, zero and never-issued handles.
  for (DHANDLE bad : {h, NULLHANDLE, DHANDLE{0xFFFFFFF0}}) {
    EXPECT_EQ(OSLockObject(bad), nullptr);
    EXPECT_EQ(OSMemFree(bad), ERR_INVALID_HANDLE);
    EXPECT_EQ(OSMemRealloc(bad, 1), ERR_INVALID_HANDLE);
  }
  EXPECT_EQ(OSMemAlloc(BLK_MEM_ALLOC, 1, nullptr), ERR_INVALID_PARAMETER);
  // The largest 32-bit size must end in an error and not wrap to a small block when any header or
  // rounding is added to it.
  EXPECT_EQ(OSMemAlloc(BLK_MEM_ALLOC, 0xFFFFFFFF, &h), ERR_NO_MEMORY);
}

TEST(MemoryHandles, BlockIdsAddressInsideTheBlock) {
  DHANDLE h = allocBlock("0123456789");
  EXPECT_EQ(*static_cast<char*>(OSLockBlock(BLOCKID{h, 3})), '3');
  OSUnlockBlock(BLOCKID{h, 3});
  EXPECT_NE(OSLockBlock(BLOCKID{h, 10}), nullptr);  // one past the end: an empty tail
  OSUnlockBlock(BLOCKID{h, 10});
  // The block has ten bytes, so offset 11 lies beyond even the empty tail. The call gives null,
  // and there is nothing to unlock before the free.
  EXPECT_EQ(OSLockBlock(BLOCKID{h, 11}), nullptr);
  OSMemFree(h);
}

TEST(StatusTexts, FixedValuesHaveTheirMeaning) {
  // The numbers are spelled out so that a changed constant fails here, even where all the code
  // uses the name.
  EXPECT_EQ(ERR_PROMPT_CANCELLED, 0x9728);
  EXPECT_EQ(ERR_NOTE_DELETED, 0x0225);
  EXPECT_EQ(ERR_ITEM_NOT_FOUND, 546);
  EXPECT_EQ(ERR_MIME_NO_DATA, 0x3AF9);
  EXPECT_EQ(ERR_WRONG_PASSWORD, 0x1908);
  EXPECT_EQ(ERR_BREAK, 413);
  struct Case {
    STATUS status;
    const char* text;
  } cases[] = {
      {ERR_NOTE_DELETED, "Document has been deleted"},
      {0x8000 | ERR_NOTE_DELETED, "Document has been deleted"},  // flag bits ignored
      {ERR(ERR_PROMPT_CANCELLED), "The password prompt was cancelled"},
      {ERR_PROMPT_CANCELLED, "The password prompt was cancelled"},
      {ERR_ITEM_NOT_FOUND, "Note item not found"},
      {ERR_BREAK, "Operation stopped at your request"},
  };
  for (const Case& c : cases) {
    char buffer[254];
    WORD n = OSLoadString(nullptr, c.status, buffer, sizeof buffer);
    EXPECT_EQ(std::string(buffer, n), c.text) << c.status;
    EXPECT_EQ(buffer[n], '\0');
  }
}

TEST(StatusTexts, UnknownCodesAndSmallBuffers) {
  // The x filling makes the check for an empty string meaningful: the terminator must have been
  // written by the call.
  char buffer[8] = "xxxxxxx";
  EXPECT_EQ(OSLoadString(nullptr, 0x3FFE, buffer, sizeof buffer), 0);
  EXPECT_EQ(buffer[0], '\0');
  // A size of 5 leaves room for four characters and the terminator, hence "Docu" and a result of
  // 4. With size 0 not even the terminator fits.
  EXPECT_EQ(OSLoadString(nullptr, ERR_NOTE_DELETED, buffer, 5), 4);
  EXPECT_STREQ(buffer, "Docu");
  EXPECT_EQ(OSLoadString(nullptr, ERR_NOTE_DELETED, buffer, 0), 0);
  // Every text of ours fits the 254-byte buffers callers use.
  for (STATUS s = 0; s < 0x4000; ++s) {
    // One byte larger than the callers' buffers on purpose: with 254 bytes a long text would be
    // cut to 253 and pass unnoticed.
    char big[255];
    EXPECT_LT(OSLoadString(nullptr, s, big, sizeof big), 254);
  }
}

TEST(OdsLayouts, LittleEndianRoundTrip) {
  std::string out;
  OdsWriter w(out);
  w.byte(0xAB);
  w.word(0x1234);
  w.dword(0x89ABCDEF);
  w.number(1.5);
  ORIGINATORID oid{{{1, 2}}, {{3, 4}}, 5, {{6, 7}}};
  w.originatorId(oid);
  DBREPLICAINFO ri{{{0x11, 0x22}}, 0x33, 0x44, {{0x55, 0x66}}};
  w.replicaInfo(ri);
  // The originator id takes 8 + 8 + 4 + 8 bytes and the replica info 8 + 2 + 2 + 8, which makes 63
  // in all without padding.
  ASSERT_EQ(out.size(), 1u + 2 + 4 + 8 + 28 + 20);
  EXPECT_EQ(out.substr(0, 7), std::string("\xAB\x34\x12\xEF\xCD\xAB\x89", 7));
  EXPECT_EQ(out.substr(7, 8), std::string("\0\0\0\0\0\0\xF8\x3F", 8));  // IEEE 754 1.5

  OdsReader r(out);
  std::uint8_t b = 0;
  std::uint16_t wd = 0;
  std::uint32_t dw = 0;
  double d = 0;
  ORIGINATORID oid2{};
  DBREPLICAINFO ri2{};
  // The reads must follow the order of the writes, as the layout carries no tags; && keeps that
  // order and stops at the first failure.
  ASSERT_TRUE(r.byte(b) && r.word(wd) && r.dword(dw) && r.number(d) && r.originatorId(oid2) && r.replicaInfo(ri2));
  EXPECT_EQ(b, 0xAB);
  EXPECT_EQ(wd, 0x1234);
  EXPECT_EQ(dw, 0x89ABCDEFu);
  EXPECT_EQ(d, 1.5);
  EXPECT_EQ(std::memcmp(&oid, &oid2, sizeof oid), 0);
  EXPECT_EQ(ri2.Flags, 0x33);
  EXPECT_EQ(ri2.Cutoff.Innards[1], 0x66u);
  EXPECT_EQ(r.remaining(), 0u);
}

TEST(OdsLayouts, ReadingPastTheEndFailsAndStaysFailed) {
  std::string three("\x01\x02\x03", 3);
  OdsReader r(three);
  std::uint16_t w = 0;
  std::uint32_t d = 0;
  EXPECT_TRUE(r.word(w));
  EXPECT_FALSE(r.word(w));  // one byte left
  EXPECT_FALSE(r.ok());
  std::uint8_t b = 0;
  // One byte is still unread and would satisfy this call, so the refusal can only come from the
  // earlier failure.
  EXPECT_FALSE(r.byte(b));  // failure is sticky
  OdsReader huge(three);
  // Adding this largest size_t to the position would wrap to a smaller number, so a check by plain
  // addition would let it through.
  EXPECT_FALSE(huge.skip(static_cast<size_t>(-1)));  // no wrap-around
  EXPECT_FALSE(huge.dword(d));
}
