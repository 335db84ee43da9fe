// The PPMd variant G model: prediction by partial matching with information
// inheritance, binary-context and secondary escape estimation, over the unit
// allocator of PpmdSubAllocator. One object codes one buffer at a time (Create
// starts it afresh and keeps its memory when the size is unchanged); it holds every
// piece of state, so runs on different threads never meet.
//
// Invariants: a context's states are ordered by falling frequency only loosely
// (a found state moves one place up); SummFreq is the sum of its states'
// frequencies plus the escape estimate; a successor ref is 0 (none), a
// context, or a raw ref (kRawFlag) into the text of symbols seen, which marks
// a context not yet built. When a unit or the text runs out, the model starts
// again from its initial state; encoder and decoder do so at the same symbol.
#pragma once

#include <cstdint>
#include "common/PpmdHeap.h"

#include "common/PpmdRangeCoder.h"
#include "common/PpmdSubAllocator.h"

namespace kv {

class PpmdModel {
 public:
  static constexpr int kMaxOrder = 16;  // the parameter word keeps 4 bits

  // False when the model memory cannot be had.
  bool Create(int maxOrder, uint32_t memoryBytes);

  // Codes one byte, or the end marker (-1), which escapes out of every context.
  void EncodeSymbol(PpmdRangeEncoder& rc, int symbol);
  // The next byte, -1 for the end marker, -2 for a damaged stream.
  int DecodeSymbol(PpmdRangeDecoder& rc);

  // Times the model ran out of memory and started again.
  int Restarts() const { return FRestarts; }

 private:
  struct State {
    uint8_t Symbol;
    uint8_t Freq;
    uint16_t SuccessorLow;
    uint16_t SuccessorHigh;
  };
  struct Context {
    uint16_t NumStats;
    uint16_t SummFreq;
    uint32_t Stats;
    uint32_t Suffix;
  };
  struct See {
    uint16_t Summ;
    uint8_t Shift;
    uint8_t Count;
  };
  static constexpr uint32_t kRawFlag = 0x80000000u;

  static uint32_t Successor(const State* s) {
    return s->SuccessorLow | (static_cast<uint32_t>(s->SuccessorHigh) << 16);
  }
  static void SetSuccessor(State* s, uint32_t v) {
    s->SuccessorLow = static_cast<uint16_t>(v);
    s->SuccessorHigh = static_cast<uint16_t>(v >> 16);
  }
  static State* OneState(Context* c) { return reinterpret_cast<State*>(&c->SummFreq); }
  Context* Ctx(uint32_t ref) const { return FAlloc.Ptr<Context>(ref); }
  State* Stats(const Context* c) const { return FAlloc.Ptr<State>(c->Stats); }
  Context* Suffix(const Context* c) const { return c->Suffix ? Ctx(c->Suffix) : nullptr; }
  static bool IsContext(uint32_t ref) { return ref != 0 && (ref & kRawFlag) == 0; }

  void RestartModel();
  uint16_t* BinProb();
  See* MakeEscFreq(unsigned numMasked, uint32_t* escFreq);
  void Rescale();
  uint32_t CreateSuccessors(bool skip);
  void UpdateModel();
  void MaskAll(const Context* c);
  bool EscapeToSuffix();
  void NextContext();
  void Update1(State* s);
  void Update1_0(State* s);
  void Update2(State* s);
  void UpdateBin(State* s);
  static void SeeUpdate(See* see);

  PpmdSubAllocator FAlloc;             // the context and state heap
  PpmdHeap FText;                      // symbols seen, behind raw successor refs
  uint32_t FTextSize = 0;              // capacity of FText
  uint32_t FTextPos = 0;               // next free byte of FText (from 1)
  int FMaxOrder = 0;
  int FRestarts = 0;
  Context* FMinContext = nullptr;      // where the next symbol is coded
  Context* FMaxContext = nullptr;      // the longest context of the history
  State* FFoundState = nullptr;        // the state of the last coded symbol
  int FOrderFall = 0;                  // orders below the longest context
  unsigned FInitEsc = 0;               // escape estimate for a context's second symbol
  unsigned FPrevSuccess = 0;           // the last symbol was the most probable one
  uint8_t FCharMask[256];              // 0 for symbols excluded by an escape
  uint16_t FBinSumm[128][16];          // binary-context probabilities
  See FSee[43][8];                     // secondary escape estimation
  See FDummySee;                       // for contexts holding every symbol
  uint8_t FNS2Indx[256];               // states - 1 -> SEE row
  uint8_t FNS2BSIndx[256];             // suffix states - 1 -> binary column
};

}  // namespace kv
