/*
 * Produces pseudo-random bytes and uses them as an XOR keystream for the coding actions. Fill is
 * the single source of output: NextInt and ProcessBlock draw from it, and the shift register
 * replaces it together with Reseed and SelectSize. Each coding run re-seeds at both ends, so
 * encoding and decoding see the same stream. A generator's state can be saved as a checksummed
 * record, turned into text and framed for a stream; restoring undoes these layers in reverse
 * order. A linked protection scrambles seeds and output and encodes the record.
 */
#include "engine/base/crypto/Random.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "common/Endian.h"
#include "common/crypto/Bytes.h"
#include "engine/base/crypto/ProtectionRoutines.h"
#include "engine/base/crypto/StringFormat.h"
#include "platform/os/Stream.h"

namespace kv::engine {

namespace {

constexpr uint16_t kStateFlags = 0x0100;  // flags word of a state record; bit 0: encoded by the link
// Fill passes each piece through the link as a coding run of its own, so with a generator as link,
// changing this size would change the keystream.
constexpr int32_t kWorkChunk = 4096;

void Put32(std::vector<uint8_t>& out, uint32_t v) {
  out.resize(out.size() + 4);
  StoreLE32(out.data() + out.size() - 4, v);
}
void Put16(std::vector<uint8_t>& out, uint16_t v) {
  out.resize(out.size() + 2);
  StoreLE16(out.data() + out.size() - 2, v);
}

[[noreturn]] void InvalidState() { throw ERandom("Invalid Random Data detected."); }

}  // namespace

TRandom::TRandom(std::string_view SeedText, std::shared_ptr<TProtection> Linked)
    : TProtection(std::move(Linked)), FSeedText(SeedText) {}

TRandom::~TRandom() { crypto::SecureWipe(&FCurrentSeed, sizeof FCurrentSeed); }

// Runs after construction because SelectSize and Reseed are virtual, and a call from the base
// constructor would not reach the derived versions. With Size 0 only SelectSize runs.
void TRandom::Setup(bool RandomSeed, int32_t Size) {
  SelectSize(Size);
  if (Size > 0) {
    if (RandomSeed) Reseed(nullptr, -1);
    else Reseed(FSeedText.Bytes(), static_cast<int32_t>(FSeedText.Size()));
  }
}

void TRandom::SelectSize(int32_t) { FSizeInBits = 32; }

void TRandom::Reseed(const void* Buffer, int32_t Size) {
  if (Size > 0 && Buffer) {
    uint8_t seed[4] = {};
    const auto* p = static_cast<const uint8_t*>(Buffer);
    // Folds a seed of any length into four bytes by adding modulo 256: the bytes 1, 2, 3, 4, 5
    // give 6, 2, 3, 4, which load as 0x04030206.
    for (int32_t i = 0; i < Size; ++i) seed[i % 4] = static_cast<uint8_t>(seed[i % 4] + p[i]);
    FCurrentSeed = LoadLE32(seed);
  } else if (Size < 0) {
    // The produced count makes two seeds differ even at an equal time value, once output was drawn
    // in between.
    FCurrentSeed = TimeSeed() + static_cast<uint32_t>(FProducedCount) + 1;
  } else {
    FCurrentSeed = FFixedSeed;
  }
  if (LinkedProtection()) LinkedProtection()->ProcessBuffer(&FCurrentSeed, 4, actScramble);
}

void TRandom::Fill(void* Buffer, int32_t Size) {
  if (Size < 1 || !Buffer) return;
  // The scrambler works on the buffer's contents, so clearing it first makes the output depend on
  // the seed alone and not on what the caller left there.
  std::memset(Buffer, 0, static_cast<size_t>(Size));
  FCurrentSeed = LcgScrambleBuffer(FCurrentSeed, Buffer, Size);
  FProducedCount += Size;
  if (LinkedProtection()) LinkedProtection()->ProcessBuffer(Buffer, Size, actScramble);
}

int32_t TRandom::NextInt(int32_t Range) {
  uint8_t bytes[4];
  Fill(bytes, 4);
  int64_t v = static_cast<int32_t>(LoadLE32(bytes));
  if (Range == 0 || v == 0) return static_cast<int32_t>(v);
  int64_t range = Range;
  if (range >= 0) {
    if (v < 0) v = -v;  // 64-bit, so the most negative value stays in range
  } else {
    range = -range;
  }
  // The remainder keeps the sign of v. For a drawn -25, Range 9 first turns it into 25 and gives
  // 5, while Range -9 gives -5. Adding 1 makes the bound itself reachable, and in 64 bits it
  // cannot overflow.
  v %= range + 1;
  FProducedCount += 4;
  return static_cast<int32_t>(v);
}

// Wiping takes a time seed, so its stream is not meant to be repeated. The other actions start
// from the seed text, or from the fixed seed when that text is empty.
void TRandom::ReseedFromText(TCodeAction Action) {
  if (Action == actWipe) Reseed(nullptr, -1);
  else Reseed(FSeedText.Bytes(), static_cast<int32_t>(FSeedText.Size()));
}

void TRandom::BeginCoding(TCodeAction Action) {
  ReseedFromText(Action);
  TProtection::BeginCoding(Action);
}

void TRandom::EndCoding(TCodeAction Action) {
  TProtection::EndCoding(Action);
  // Returns the generator to its starting point, so the state reached during the run does not
  // carry over into later output.
  ReseedFromText(Action);
}

int32_t TRandom::ProcessBlock(void* Buffer, int32_t Size, TCodeAction Action) {
  // Encoding passes through the link first and the keystream second; decoding must take them off
  // in the opposite order, hence the matching call at the end.
  if (Action != actDecode) TProtection::ProcessBlock(Buffer, Size, Action);
  if (HasAction(EnabledActions, Action) && Buffer && Size > 0) {
    std::vector<uint8_t> work(static_cast<size_t>(std::min(Size, kWorkChunk)));
    auto* p = static_cast<uint8_t*>(Buffer);
    for (int32_t pos = 0; pos < Size; pos += kWorkChunk) {
      const int32_t n = std::min(kWorkChunk, Size - pos);
      Fill(work.data(), n);
      // XOR with the same stream undoes itself, so one line serves both directions. For
      // actCalculate the generator still advances but the data stays as it is.
      if (Action != actCalculate) XorBuffers(p + pos, work.data(), n, p + pos);
    }
    crypto::SecureWipe(work.data(), work.size());
  }
  if (Action == actDecode) TProtection::ProcessBlock(Buffer, Size, Action);
  return Size;
}

// ---- state record ----

void TRandom::WriteStateFields(std::vector<uint8_t>& Out) const {
  Put32(Out, FFixedSeed);
  Put32(Out, static_cast<uint32_t>(FProducedCount));
  Put32(Out, FCurrentSeed);
}

void TRandom::ReadStateFields(const uint8_t* Fields, int32_t Size) {
  if (Size != 32) InvalidState();
  SelectSize(Size);
  FFixedSeed = LoadLE32(Fields);
  FProducedCount = static_cast<int32_t>(LoadLE32(Fields + 4));
  FCurrentSeed = LoadLE32(Fields + 8);
}

// Layout: 2 salt bytes, 4 for the size in bits, the generator's fields, 2 for the checksum and 2
// for the flags. That makes 22 bytes for TRandom and 282 for TRandom_LFSR.
std::vector<uint8_t> TRandom::SaveStateRecord() {
  std::vector<uint8_t> rec;
  uint8_t salt[2] = {};
  LcgScrambleBuffer(TimeSeed(), salt, 2);
  rec.insert(rec.end(), salt, salt + 2);
  Put32(rec, static_cast<uint32_t>(FSizeInBits));
  WriteStateFields(rec);
  // The checksum covers the salt, size and fields, and is taken before encoding, so the reader has
  // to decode before it can verify.
  Put16(rec, static_cast<uint16_t>(~CRC16Update(0xFFFF, rec.data(), static_cast<int32_t>(rec.size()))));
  uint16_t flags = kStateFlags;
  if (LinkedProtection()) {
    LinkedProtection()->ProcessBuffer(rec.data(), static_cast<int32_t>(rec.size()), actEncode);
    flags |= 1;
  }
  // The flags are appended after encoding and stay readable, because they tell the reader whether
  // a link is needed.
  Put16(rec, flags);
  return rec;
}

void TRandom::RestoreStateRecord(std::vector<uint8_t> Record) {
  // A record has exactly this generator's length: nothing is read past it.
  const size_t expected = 2 + 4 + StateFieldsSize() + 2 + 2;
  if (Record.size() != expected) InvalidState();
  const uint16_t flags = LoadLE16(&Record[expected - 2]);
  // The high byte must be 1, as in kStateFlags; the low byte is left for flag bits.
  if (flags < 256 || flags > 511) InvalidState();
  const int32_t body = static_cast<int32_t>(expected - 2);
  if (flags & 1) {
    if (!LinkedProtection()) throw ERandom("Random Data are protected.");
    LinkedProtection()->ProcessBuffer(Record.data(), body, actDecode);
  }
  const uint16_t check = static_cast<uint16_t>(~CRC16Update(0xFFFF, Record.data(), body - 2));
  // A record decoded by a link with a different key will normally be rejected here.
  if (LoadLE16(&Record[body - 2]) != check) InvalidState();
  // Offset 2 holds the size, just behind the salt, and the fields begin at 6.
  ReadStateFields(Record.data() + 6, static_cast<int32_t>(LoadLE32(Record.data() + 2)));
  crypto::SecureWipe(Record.data(), Record.size());
}

std::string TRandom::SaveState() {
  std::vector<uint8_t> rec = SaveStateRecord();
  std::string text = EncodeStringFormat(rec.data(), static_cast<int64_t>(rec.size()), DefaultStringFormatId);
  crypto::SecureWipe(rec.data(), rec.size());
  return text;
}

void TRandom::RestoreState(const std::string& Text) {
  std::string bytes = DecodeStringFormat(Text.data(), static_cast<int64_t>(Text.size()), DefaultStringFormatId);
  std::vector<uint8_t> rec(bytes.begin(), bytes.end());
  crypto::SecureWipe(bytes.data(), bytes.size());
  RestoreStateRecord(std::move(rec));
}

// The stream form: short name, length of the text as (at least) four
// upper-case hex digits, CR LF, then the state text in lines of 64.
void TRandom::WriteToStream(os::TStream& Stream) {
  // The breaks go in before the length is taken, so the count includes every CR LF. A 30-character
  // result is announced as 001E.
  const std::string text = InsertLineBreaks(SaveState(), 64);
  char length[16];
  std::snprintf(length, sizeof length, "%04X\r\n", static_cast<unsigned>(text.size()));
  const std::string out = std::string(ShortName()) + length + text;
  if (Stream.Write(out.data(), static_cast<int64_t>(out.size())) != static_cast<int64_t>(out.size()))
    throw ERandom("Random state could not be written.");
}

void TRandom::ReadFromStream(os::TStream& Stream) {
  const std::string_view name = ShortName();
  std::string got(name.size(), '\0');
  // Another generator's name, or too little data, ends silently with EAbort; problems after the
  // name raise ERandom instead.
  if (Stream.Read(got.data(), static_cast<int64_t>(got.size())) != static_cast<int64_t>(got.size()) || got != name)
    throw EAbort();
  char head[6];
  // Four digits and the CR LF behind them.
  if (Stream.Read(head, 6) != 6) InvalidState();
  int32_t length = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = head[i];
    const int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) InvalidState();
    length = length * 16 + digit;
  }
  std::string text(static_cast<size_t>(length), '\0');
  if (Stream.Read(text.data(), length) != length) InvalidState();
  RestoreState(RemoveLineBreaks(text));
}

// ---- TRandom_LFSR ----

TRandom_LFSR::~TRandom_LFSR() { crypto::SecureWipe(&FLfsr, sizeof FLfsr); }

void TRandom_LFSR::SelectSize(int32_t Bits) {
  if (Bits < 1) Bits = 128;
  // Selecting the current size again keeps the register, position and seed untouched.
  if (Bits == FSizeInBits) return;
  const crypto::LfsrSize& row = crypto::kLfsrSizeTable[crypto::LfsrSelectRow(Bits)];
  FSizeInBits = row.Bits;
  // The index of the last register byte in use: 128 bits give 15.
  FLfsr.LastIndex = row.Bits / 8 - 1;
  crypto::LfsrBuildFeedbackTable(row.Tap, FLfsr.Feedback);
  // The new length and feedback table call for a fresh start, so the register is refilled from the
  // fixed seed.
  Reseed(nullptr, 0);
}

void TRandom_LFSR::Reseed(const void* Buffer, int32_t Size) {
  FLfsr.Index = 0;
  if (Size > 0 && Buffer) {
    std::memset(FLfsr.Register, 0, sizeof FLfsr.Register);
    const auto* p = static_cast<const uint8_t*>(Buffer);
    const int32_t n = FLfsr.LastIndex + 1;
    for (int32_t i = 0; i < Size; ++i) FLfsr.Register[i % n] = static_cast<uint8_t>(FLfsr.Register[i % n] + p[i]);
  } else if (Size < 0) {
    // Unlike the other two cases this one does not clear the register, so its earlier contents
    // also enter the new seed.
    crypto::LcgScramble(TimeSeed() + static_cast<uint32_t>(FProducedCount) + 1, FLfsr.Register, 256);
  } else {
    std::memset(FLfsr.Register, 0, sizeof FLfsr.Register);
  }
  // Scrambles all 256 bytes whatever the selected size, which also spreads a short seed beyond the
  // bytes it was added to.
  crypto::LcgScramble(FFixedSeed, FLfsr.Register, 256);
  if (LinkedProtection()) LinkedProtection()->ProcessBuffer(FLfsr.Register, 256, actScramble);
}

void TRandom_LFSR::Fill(void* Buffer, int32_t Size) {
  if (Size < 1 || !Buffer) return;
  FLfsr.Fill(static_cast<uint8_t*>(Buffer), static_cast<size_t>(Size));
  if (LinkedProtection()) LinkedProtection()->ProcessBuffer(Buffer, Size, actScramble);
  FProducedCount += Size;
}

// 256 register bytes and four words make the 272 bytes of StateFieldsSize; the words lie at
// offsets 256, 260, 264 and 268, where ReadStateFields looks for them.
void TRandom_LFSR::WriteStateFields(std::vector<uint8_t>& Out) const {
  Out.insert(Out.end(), FLfsr.Register, FLfsr.Register + 256);
  Put32(Out, FFixedSeed);
  Put32(Out, static_cast<uint32_t>(FProducedCount));
  Put32(Out, static_cast<uint32_t>(FLfsr.Index));
  Put32(Out, static_cast<uint32_t>(FLfsr.LastIndex));
}

void TRandom_LFSR::ReadStateFields(const uint8_t* Fields, int32_t Size) {
  // The size must be a register size, and the position inside that register.
  const int row = crypto::LfsrSelectRow(Size);
  const int32_t lastIndex = static_cast<int32_t>(LoadLE32(Fields + 268));
  const int32_t index = static_cast<int32_t>(LoadLE32(Fields + 264));
  // For 128 bits the stored last index must be 15 and the position 0 to 15. Anything else would
  // let Fill work outside the selected register.
  if (crypto::kLfsrSizeTable[row].Bits != Size || lastIndex != Size / 8 - 1 || index < 0 || index > lastIndex)
    InvalidState();
  // Must come before the copies: a change of size re-seeds, which would overwrite the restored
  // register and position.
  SelectSize(Size);
  std::memcpy(FLfsr.Register, Fields, 256);
  FFixedSeed = LoadLE32(Fields + 256);
  FProducedCount = static_cast<int32_t>(LoadLE32(Fields + 260));
  FLfsr.Index = index;
  FLfsr.LastIndex = lastIndex;
}

}  // namespace kv::engine
