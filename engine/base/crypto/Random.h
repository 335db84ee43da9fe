// The toolkit's pseudo-random generators: TRandom, a 32-bit congruential
// generator, and TRandom_LFSR, a byte-oriented shift register. Both are
// protections (their output can serve as a keystream) and can save and
// restore their state. Not for secrets: keys come from the OS (RandomBytes).
#pragma once

#include <vector>

#include "common/crypto/Lfsr.h"
#include "common/crypto/SecureString.h"
#include "engine/base/crypto/Protection.h"

namespace kv::os {
class TStream;
}

namespace kv::engine {

class ERandom : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The generators' fixed seed: the text "KVRN" read as a little-endian number.
// Saved states carry it; never change it.
constexpr uint32_t RandomFixedSeed = 0x4E52564Bu;

class TRandom : public TProtection {
 public:
  // Construct through Create, which sizes and seeds the generator.
  TRandom(std::string_view SeedText, std::shared_ptr<TProtection> Linked);
  ~TRandom() override;

  // Sets the size, then (Size > 0) seeds from the time when RandomSeed is
  // set, else from SeedText.
  template <class T>
  static std::unique_ptr<T> Create(std::string_view SeedText = {}, std::shared_ptr<TProtection> Linked = nullptr,
                                   bool RandomSeed = false, int32_t Size = 0) {
    auto r = std::make_unique<T>(SeedText, std::move(Linked));
    r->Setup(RandomSeed, Size);
    return r;
  }

  virtual void SelectSize(int32_t Bits);
  std::string SaveState();
  void RestoreState(const std::string& Text);
  // Size > 0: seed from the buffer; < 0: from the time; 0: the fixed seed.
  virtual void Reseed(const void* Buffer, int32_t Size);
  virtual void Fill(void* Buffer, int32_t Size);
  // 0..Range for Range > 0, -|Range|..|Range| for Range < 0, raw for 0.
  int32_t NextInt(int32_t Range);
  void WriteToStream(os::TStream& Stream);
  void ReadFromStream(os::TStream& Stream);

  void BeginCoding(TCodeAction Action) override;
  void EndCoding(TCodeAction Action) override;
  int32_t ProcessBlock(void* Buffer, int32_t Size, TCodeAction Action) override;

  int32_t SizeInBits() const { return FSizeInBits; }
  int32_t ProducedCount() const { return FProducedCount; }
  uint32_t CurrentSeed() const { return FCurrentSeed; }
  uint32_t FixedSeed() const { return FFixedSeed; }
  // "Random" for TRandom, "LFSR" for TRandom_LFSR: the name of the stream form.
  virtual const char* ShortName() const { return "Random"; }

  // The state record behind SaveState's text, and its inverse; all checks of
  // RestoreStateRecord run before any field changes.
  std::vector<uint8_t> SaveStateRecord();
  void RestoreStateRecord(std::vector<uint8_t> Record);

 protected:
  void Setup(bool RandomSeed, int32_t Size);
  void ReseedFromText(TCodeAction Action);
  // The generator's own fields of the record (after size), and their reading.
  virtual void WriteStateFields(std::vector<uint8_t>& Out) const;
  virtual size_t StateFieldsSize() const { return 12; }
  // Checks and applies the fields at Fields (size already checked).
  virtual void ReadStateFields(const uint8_t* Fields, int32_t Size);

  uint32_t FCurrentSeed = 0;     // state of the base generator
  crypto::SecureString FSeedText;  // coding runs re-seed from it
  int32_t FProducedCount = 0;    // bytes produced so far
  int32_t FSizeInBits = -1;      // register size in bits; -1 until SelectSize
  uint32_t FFixedSeed = RandomFixedSeed;
};

class TRandom_LFSR : public TRandom {
 public:
  using TRandom::TRandom;
  ~TRandom_LFSR() override;

  void SelectSize(int32_t Bits) override;
  void Reseed(const void* Buffer, int32_t Size) override;
  void Fill(void* Buffer, int32_t Size) override;
  const char* ShortName() const override { return "LFSR"; }

  int32_t RegisterIndex() const { return FLfsr.Index; }
  int32_t LastIndex() const { return FLfsr.LastIndex; }

 protected:
  void WriteStateFields(std::vector<uint8_t>& Out) const override;
  size_t StateFieldsSize() const override { return 256 + 16; }
  void ReadStateFields(const uint8_t* Fields, int32_t Size) override;

 private:
  crypto::LfsrRegister FLfsr{};  // register, feedback table and position
};

}  // namespace kv::engine
