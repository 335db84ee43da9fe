/*
 * Predicts each byte from the bytes before it and hands the prediction to the range coder, with
 * encoder and decoder changing the model in the same way. Coding starts in FMinContext; a symbol
 * missing there costs an escape, and EscapeToSuffix moves to shorter contexts, with symbols
 * already ruled out masked, until it is found. The Update methods then raise its frequency, and
 * NextContext or UpdateModel chooses the next context and grows the tree. When the heap or text
 * runs out, RestartModel discards all that was learned. Create must succeed before any symbol is
 * coded.
 */
#include "common/PpmdModel.h"

#include <cstring>
#include <utility>

namespace kv {

namespace {

// A frequency goes up by 4 before it is compared with this limit, so it reaches at most 128 and
// still fits its byte.
constexpr unsigned kMaxFreq = 124;
constexpr int kIntBits = 7;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = kIntBits + kPeriodBits;
constexpr unsigned kInterval = 1u << kIntBits;
constexpr unsigned kBinScale = 1u << kTotBits;

constexpr uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545,
                                      0x63D1, 0x5D9D, 0x64A1, 0x5ABC, 0x6632, 0x6051,
                                      0x68F6, 0x549B, 0x6BCA, 0x3AB0};
// Indexed by the top 4 of a probability's 14 bits: the less likely the lone symbol was, the larger
// the escape estimate for the context that grows from it.
constexpr uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// The adaptive mean a binary probability moves by.
inline unsigned BinMean(unsigned prob) { return (prob + (1u << (kPeriodBits - 2))) >> kPeriodBits; }

}  // namespace

bool PpmdModel::Create(int maxOrder, uint32_t memoryBytes) {
  if (maxOrder < 1 || maxOrder > kMaxOrder) return false;
  FMaxOrder = maxOrder;
  if (!FAlloc.Create(memoryBytes)) return false;
  // The text of raw successors takes an eighth beside the heap.
  FTextSize = memoryBytes / 8;
  if (!FText.Allocate(FTextSize)) return false;
  for (unsigned n = 0; n < 256; n++) {
    // Small counts keep their own group and larger ones share: 3 gives 3, 11 gives 7, 44 gives 16
    // and 255 gives 42, the last row of FSee.
    FNS2Indx[n] = static_cast<uint8_t>(n < 4 ? n : n < 12 ? n / 2 + 2 : n < 44 ? n / 4 + 5 : (n - 44) / 8 + 16);
    // The values are even and at most 14, which leaves the low bit of the FBinSumm column free for
    // FPrevSuccess.
    FNS2BSIndx[n] = static_cast<uint8_t>(n < 6 ? 2 * n : n < 50 ? 12 : 14);
  }
  RestartModel();
  // RestartModel counts itself, so the count is cleared here to leave only restarts forced during
  // coding.
  FRestarts = 0;
  return true;
}

// The initial model: an order-0 context holding every byte at frequency 1 and
// a chain of one-symbol contexts up to the maximum order, as if the data were
// preceded by zero bytes.
void PpmdModel::RestartModel() {
  FRestarts++;
  FAlloc.Init();
  FTextPos = 0;
  std::memset(FCharMask, 0xFF, sizeof(FCharMask));

  Context* root = Ctx(FAlloc.AllocContext());
  root->Suffix = 0;
  root->NumStats = 256;
  // 256 symbols at frequency 1, plus 1 for the escape.
  root->SummFreq = 257;
  root->Stats = FAlloc.AllocUnits(FAlloc.U2I(128));
  State* s = Stats(root);
  for (int i = 0; i < 256; i++) {
    s[i].Symbol = static_cast<uint8_t>(i);
    s[i].Freq = 1;
    SetSuccessor(&s[i], 0);
  }
  State* up = &s[0];
  Context* c = root;
  for (int order = 1; order <= FMaxOrder; order++) {
    const uint32_t ref = FAlloc.AllocContext();
    Context* child = Ctx(ref);
    child->NumStats = 1;
    State* one = OneState(child);
    one->Symbol = 0;
    one->Freq = 1;
    SetSuccessor(one, 0);
    child->Suffix = FAlloc.Ref(c);
    SetSuccessor(up, ref);
    c = child;
    up = one;
  }
  SetSuccessor(up, FAlloc.Ref(c));  // after one more zero the longest context is the same
  FMinContext = FMaxContext = c;
  FFoundState = up;
  FOrderFall = 0;
  FPrevSuccess = 0;
  FInitEsc = 0;

  // The higher the symbol's frequency, the smaller the escape share: column 0 starts at 16384 -
  // 15581 / 2 = 8594 in row 0 and at 16384 - 15581 / 128 = 16263 in row 126.
  for (unsigned i = 0; i < 128; i++)
    for (unsigned k = 0; k < 16; k++)
      FBinSumm[i][k] = static_cast<uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
  for (unsigned i = 0; i < 43; i++)
    for (unsigned k = 0; k < 8; k++) {
      FSee[i][k].Shift = kPeriodBits - 4;
      // The sum is scaled by the shift so that the first estimate read back is 4 * i + 10.
      FSee[i][k].Summ = static_cast<uint16_t>((4 * i + 10) << FSee[i][k].Shift);
      FSee[i][k].Count = 3;
    }
  // At this shift SeeUpdate leaves the entry alone, and MakeEscFreq hands it out without reading
  // its sum.
  FDummySee.Shift = kPeriodBits;
  FDummySee.Summ = 0;
  FDummySee.Count = 64;
}

uint16_t* PpmdModel::BinProb() {
  const State* s = OneState(FMinContext);
  return &FBinSumm[s->Freq - 1][FPrevSuccess + FNS2BSIndx[Suffix(FMinContext)->NumStats - 1]];
}

PpmdModel::See* PpmdModel::MakeEscFreq(unsigned numMasked, uint32_t* escFreq) {
  const Context* mc = FMinContext;
  // This context holds every byte, so only the end marker escapes from it and a fixed share of 1
  // is enough.
  if (mc->NumStats == 256) {
    *escFreq = 1;
    return &FDummySee;
  }
  const int numStats = mc->NumStats;
  const int nonMasked = numStats - static_cast<int>(numMasked);
  // The column packs three yes-or-no facts. With 5 symbols, 3 masked, SummFreq 40 and 10 symbols
  // in the suffix, 2 < 5 gives 1, 40 < 55 gives 2 and 3 > 2 gives 4: column 7 in row FNS2Indx[1].
  See* see = &FSee[FNS2Indx[nonMasked - 1]]
                  [(nonMasked < Suffix(mc)->NumStats - numStats) +
                   2 * (mc->SummFreq < 11 * numStats) + 4 * (static_cast<int>(numMasked) > nonMasked)];
  // The mean is taken out of the sum here. The coders add the whole total back after an escape and
  // nothing after a hit, so the estimate rises with escapes and falls with hits. A mean of 0
  // becomes 1, since an empty range could not be coded.
  const unsigned r = see->Summ >> see->Shift;
  see->Summ = static_cast<uint16_t>(see->Summ - r);
  *escFreq = r + (r == 0);
  return see;
}

void PpmdModel::SeeUpdate(See* see) {
  // Doubling the sum while raising the shift keeps the mean but makes later changes slower. From
  // shift 3 the steps come after 3, 24, 48 and 96 hits, and the shift stops at 7.
  if (see->Shift < kPeriodBits && --see->Count == 0) {
    see->Summ = static_cast<uint16_t>(see->Summ * 2);
    see->Count = static_cast<uint8_t>(3 << see->Shift++);
  }
}

// Halves the frequencies of the current context, keeps the states sorted and
// drops those that fall to zero.
void PpmdModel::Rescale() {
  Context* mc = FMinContext;
  State* stats = Stats(mc);
  State* s = FFoundState;
  // The found state moves to the front. It is above kMaxFreq and the others are not, so it stays
  // first after the halving.
  if (s != stats) {
    const State tmp = *s;
    do s[0] = s[-1];
    while (--s != stats);
    *s = tmp;
  }
  unsigned escFreq = mc->SummFreq - s->Freq;
  s->Freq += 4;
  // After an escape the halving rounds up, so no symbol is lost. In the longest context it rounds
  // down, and a frequency of 1 becomes 0.
  const unsigned adder = FOrderFall != 0;
  s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
  unsigned sumFreq = s->Freq;
  unsigned i = mc->NumStats - 1;
  do {
    // Subtracting the old frequencies one by one leaves in escFreq the part of SummFreq that
    // belonged to the escape.
    escFreq -= (++s)->Freq;
    s->Freq = static_cast<uint8_t>((s->Freq + adder) >> 1);
    sumFreq += s->Freq;
    if (s[0].Freq > s[-1].Freq) {
      State* s1 = s;
      const State tmp = *s1;
      do s1[0] = s1[-1];
      while (--s1 != stats && tmp.Freq > s1[-1].Freq);
      *s1 = tmp;
    }
  } while (--i);

  // The states are sorted, so zeros sit at the end. Here i is 0 and counts them; each had a
  // frequency of 1, which passes to the escape share.
  if (s->Freq == 0) {
    const unsigned numStats = mc->NumStats;
    do {
      i++;
    } while ((--s)->Freq == 0);
    escFreq += i;
    mc->NumStats = static_cast<uint16_t>(mc->NumStats - i);
    if (mc->NumStats == 1) {
      State tmp = *stats;
      // The lone symbol is halved along with the escape share to keep their ratio. Frequency 66
      // with escape 5 becomes 33 with 2, then 17 with 1.
      do {
        tmp.Freq = static_cast<uint8_t>(tmp.Freq - (tmp.Freq >> 1));
        escFreq >>= 1;
      } while (escFreq > 1);
      FAlloc.FreeUnits(mc->Stats, (numStats + 1) >> 1);
      *(FFoundState = OneState(mc)) = tmp;
      return;
    }
    // Two states share a unit, so going from 10 symbols to 7 shrinks 5 units to 4, while 8 to 7
    // changes nothing.
    const unsigned n0 = (numStats + 1) >> 1;
    const unsigned n1 = (mc->NumStats + 1) >> 1;
    if (n0 != n1) mc->Stats = FAlloc.ShrinkUnits(mc->Stats, n0, n1);
  }
  mc->SummFreq = static_cast<uint16_t>(sumFreq + escFreq - (escFreq >> 1));
  // The states may have moved while shrinking, so the pointer is taken afresh.
  FFoundState = Stats(mc);
}

// Builds the contexts that the raw successor of the found state stands for.
// Returns 0 when a unit cannot be had (the caller restarts the model).
uint32_t PpmdModel::CreateSuccessors(bool skip) {
  Context* c = FMinContext;
  const uint32_t upBranch = Successor(FFoundState);
  const uint8_t symbol = FFoundState->Symbol;
  State* ps[kMaxOrder + 2];
  unsigned numPs = 0;
  // With skip set, the caller links the found state to the result itself.
  if (!skip) ps[numPs++] = FFoundState;

  while (c->Suffix) {
    c = Ctx(c->Suffix);
    State* s;
    if (c->NumStats != 1) {
      s = Stats(c);
      for (unsigned i = c->NumStats; s->Symbol != symbol; s++)
        if (--i == 0) return 0;
    } else {
      s = OneState(c);
    }
    const uint32_t successor = Successor(s);
    // Suffix states that still hold the same raw successor wait for a context too and are
    // collected. The first with a different one already has its context, which becomes the base of
    // the new chain.
    if (successor != upBranch) {
      if (!IsContext(successor)) return 0;
      c = Ctx(successor);
      break;
    }
    if (numPs == kMaxOrder + 1) return 0;
    ps[numPs++] = s;
  }
  if (numPs == 0) return FAlloc.Ref(c);

  // A raw successor is the text position of the byte that came next. For position 100 the new
  // contexts hold the byte at 100 and point on to 101.
  const uint32_t textPos = upBranch & ~kRawFlag;
  if ((upBranch & kRawFlag) == 0 || textPos >= FTextSize) return 0;
  State upState;
  upState.Symbol = FText.Data()[textPos];
  SetSuccessor(&upState, upBranch + 1);
  if (c->NumStats == 1) {
    upState.Freq = OneState(c)->Freq;
  } else {
    State* s = Stats(c);
    for (unsigned i = c->NumStats; s->Symbol != upState.Symbol; s++)
      if (--i == 0) return 0;
    // The starting frequency follows the symbol's share in the base context. With cf 10 and s0 30
    // it is 2; with cf 40 and s0 20 it is 1 + 139 / 40 = 4.
    const uint32_t cf = s->Freq - 1u;
    uint32_t s0 = c->SummFreq - c->NumStats - cf;
    if (s0 == 0) s0 = 1;
    upState.Freq = static_cast<uint8_t>(
        1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((2 * cf + 3 * s0 - 1) / (2 * s0))));
  }

  // Works from the shortest context to the longest, because each new one needs the previous as its
  // suffix. A failure midway may leave a partial chain, which the caller's restart discards.
  do {
    const uint32_t ref = FAlloc.AllocContext();
    if (ref == 0) return 0;
    Context* c1 = Ctx(ref);
    c1->NumStats = 1;
    *OneState(c1) = upState;
    c1->Suffix = FAlloc.Ref(c);
    SetSuccessor(ps[--numPs], ref);
    c = c1;
  } while (numPs != 0);
  return FAlloc.Ref(c);
}

// Adds the coded symbol to every context between the longest one and the one
// it was found in, and moves to the next longest context.
void PpmdModel::UpdateModel() {
  uint32_t fSuccessor = Successor(FFoundState);
  const uint8_t fSymbol = FFoundState->Symbol;
  const unsigned fFreq = FFoundState->Freq;

  // A symbol still rare here is also counted in the next shorter context, so that statistics there
  // keep up.
  if (fFreq < kMaxFreq / 4 && FMinContext->Suffix != 0) {
    Context* c = Ctx(FMinContext->Suffix);
    if (c->NumStats == 1) {
      State* s = OneState(c);
      if (s->Freq < 32) s->Freq++;
    } else {
      State* s = Stats(c);
      State* end = s + c->NumStats;
      if (s->Symbol != fSymbol) {
        do {
          s++;
        } while (s != end && s->Symbol != fSymbol);
        if (s == end) s = nullptr;  // cannot happen in a sound model; skip the update
        else if (s[0].Freq >= s[-1].Freq) {
          // Moving up one place before the frequency grows keeps the states in order.
          std::swap(s[0], s[-1]);
          s--;
        }
      }
      if (s != nullptr && s->Freq < kMaxFreq - 9) {
        s->Freq += 2;
        c->SummFreq += 2;
      }
    }
  }

  // The symbol was in the longest context, so no context lacks it and only the raw successor has
  // to be turned into a real one.
  if (FOrderFall == 0) {
    const uint32_t ref = CreateSuccessors(true);
    if (ref == 0) {
      RestartModel();
      return;
    }
    SetSuccessor(FFoundState, ref);
    FMinContext = FMaxContext = Ctx(ref);
    return;
  }

  FText.Data()[FTextPos++] = fSymbol;
  // Points just past the stored byte, where the next symbol will be written.
  uint32_t successor = kRawFlag | FTextPos;
  if (FTextPos >= FTextSize) {
    RestartModel();
    return;
  }

  if (fSuccessor != 0) {
    if (!IsContext(fSuccessor)) {
      const uint32_t ref = CreateSuccessors(false);
      if (ref == 0) {
        RestartModel();
        return;
      }
      fSuccessor = ref;
    }
    // Reaching zero means the next context has full length again. The states added below can then
    // point to it directly, and the text byte just stored for them is taken back.
    if (--FOrderFall == 0) {
      successor = fSuccessor;
      FTextPos -= (FMaxContext != FMinContext);
    }
  } else {
    // Without a successor there is nothing longer to move to: the state gets the raw position, and
    // coding goes on from the context it was found in.
    SetSuccessor(FFoundState, successor);
    fSuccessor = FAlloc.Ref(FMinContext);
  }

  const unsigned ns = FMinContext->NumStats;
  const uint32_t s0 = FMinContext->SummFreq - ns - (fFreq - 1);

  for (Context* c = FMaxContext; c != FMinContext; c = Ctx(c->Suffix)) {
    const unsigned ns1 = c->NumStats;
    if (ns1 != 1) {
      // An even count fills its units, so one more state needs another unit; an odd count has a
      // free slot.
      if ((ns1 & 1) == 0) {
        const uint32_t ref = FAlloc.ExpandUnits(c->Stats, ns1 >> 1);
        if (ref == 0) {
          RestartModel();
          return;
        }
        c->Stats = ref;
      }
      // A context much smaller than the one that knew the symbol gets a larger escape share. With
      // ns1 2, ns 10 and SummFreq 12, this adds 1 + 2 = 3.
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + (2 * ns1 < ns) +
                                          2 * ((4 * ns1 <= ns) & (c->SummFreq <= 8 * ns1)));
    } else {
      const uint32_t ref = FAlloc.AllocUnits(0);
      if (ref == 0) {
        RestartModel();
        return;
      }
      State* s = FAlloc.Ptr<State>(ref);
      *s = *OneState(c);
      c->Stats = ref;
      // Frequencies below 30 double, so 10 becomes 20; from 30 on they become 120.
      if (s->Freq < kMaxFreq / 4 - 1)
        s->Freq = static_cast<uint8_t>(s->Freq * 2);
      else
        s->Freq = kMaxFreq - 4;
      c->SummFreq = static_cast<uint16_t>(s->Freq + FInitEsc + (ns > 3));
    }
    // The new symbol's frequency is scaled from its share where it was found. With fFreq 4,
    // SummFreq 10 and s0 20, cf is 128 and sf 30: below 180, above 30 and at least 120, so it
    // starts at 3.
    uint32_t cf = 2 * fFreq * (c->SummFreq + 6u);
    const uint32_t sf = s0 + c->SummFreq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->SummFreq += 3;
    } else {
      cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
      c->SummFreq = static_cast<uint16_t>(c->SummFreq + cf);
    }
    State* s = Stats(c) + ns1;
    SetSuccessor(s, successor);
    s->Symbol = fSymbol;
    s->Freq = static_cast<uint8_t>(cf);
    c->NumStats = static_cast<uint16_t>(ns1 + 1);
  }
  FMaxContext = FMinContext = Ctx(fSuccessor);
}

// Excludes every symbol of c from the contexts the escape leads to.
void PpmdModel::MaskAll(const Context* c) {
  // 0xFF leaves a frequency whole when ANDed with it and 0 cancels it, so the coding loops can sum
  // without a test.
  std::memset(FCharMask, 0xFF, sizeof(FCharMask));
  const State* s = Stats(c);
  for (unsigned i = 0; i < c->NumStats; i++) FCharMask[s[i].Symbol] = 0;
}

// Moves down to the next shorter context that holds a symbol not yet excluded;
// false when the order-0 context has been escaped too.
bool PpmdModel::EscapeToSuffix() {
  // A suffix of the same size offers no new symbol, so an escape coded there would be wasted;
  // FOrderFall still counts the step.
  const unsigned numMasked = FMinContext->NumStats;
  do {
    FOrderFall++;
    if (FMinContext->Suffix == 0) return false;
    FMinContext = Ctx(FMinContext->Suffix);
  } while (FMinContext->NumStats == numMasked);
  return true;
}

void PpmdModel::NextContext() {
  const uint32_t c = Successor(FFoundState);
  // The common case: found in the longest context with the next one already built, so the tree
  // needs no change.
  if (FOrderFall == 0 && IsContext(c))
    FMinContext = FMaxContext = Ctx(c);
  else
    UpdateModel();
}

void PpmdModel::Update1_0(State* s) {
  // Taken before the frequency is raised, since it records whether the prediction gave the symbol
  // more than half of the total.
  FPrevSuccess = 2u * s->Freq > FMinContext->SummFreq;
  FMinContext->SummFreq += 4;
  FFoundState = s;
  if ((s->Freq += 4) > kMaxFreq) Rescale();
  NextContext();
}

void PpmdModel::Update1(State* s) {
  FFoundState = s;
  s->Freq += 4;
  FMinContext->SummFreq += 4;
  // The callers pass a state after the first, so s[-1] exists. A state that does not overtake its
  // neighbour cannot be above kMaxFreq, so the rescale is needed only after a swap.
  if (s[0].Freq > s[-1].Freq) {
    std::swap(s[0], s[-1]);
    FFoundState = --s;
    if (s->Freq > kMaxFreq) Rescale();
  }
  NextContext();
}

void PpmdModel::Update2(State* s) {
  FFoundState = s;
  s->Freq += 4;
  FMinContext->SummFreq += 4;
  if (s->Freq > kMaxFreq) Rescale();
  // This follows an escape, so there are longer contexts that lack the symbol and NextContext's
  // shortcut does not apply.
  UpdateModel();
}

void PpmdModel::UpdateBin(State* s) {
  FFoundState = s;
  // The stop at 128 keeps Freq - 1 within the 128 rows of FBinSumm.
  s->Freq = static_cast<uint8_t>(s->Freq + (s->Freq < 128));
  FPrevSuccess = 1;
  NextContext();
}

// A symbol of -1 matches no state, so it escapes from every context and serves as the end marker.
// Each range is coded before the model is updated, because the decoder knows only the old
// frequencies at that point.
void PpmdModel::EncodeSymbol(PpmdRangeEncoder& rc, int symbol) {
  Context* mc = FMinContext;
  if (mc->NumStats != 1) {
    State* s = Stats(mc);
    if (s->Symbol == symbol) {
      rc.Encode(0, s->Freq, mc->SummFreq);
      Update1_0(s);
      return;
    }
    FPrevSuccess = 0;
    uint32_t sum = s->Freq;
    unsigned i = mc->NumStats - 1;
    do {
      if ((++s)->Symbol == symbol) {
        rc.Encode(sum, sum + s->Freq, mc->SummFreq);
        Update1(s);
        return;
      }
      sum += s->Freq;
    } while (--i);
    MaskAll(mc);
    // The escape takes what SummFreq holds beyond the symbols' own frequencies.
    rc.Encode(sum, mc->SummFreq, mc->SummFreq);
  } else {
    // The probability is out of 16384. From 8192 the mean is 64, so a hit moves it to 8256 and an
    // escape to 8128, which selects kExpEscape[7] = 4.
    uint16_t* prob = BinProb();
    State* s = OneState(mc);
    if (s->Symbol == symbol) {
      rc.EncodeShift(0, *prob, kTotBits);
      *prob = static_cast<uint16_t>(*prob + kInterval - BinMean(*prob));
      UpdateBin(s);
      return;
    }
    rc.EncodeShift(*prob, kBinScale, kTotBits);
    *prob = static_cast<uint16_t>(*prob - BinMean(*prob));
    FInitEsc = kExpEscape[*prob >> 10];
    std::memset(FCharMask, 0xFF, sizeof(FCharMask));
    FCharMask[s->Symbol] = 0;
    FPrevSuccess = 0;
  }

  for (;;) {
    const unsigned numMasked = FMinContext->NumStats;
    if (!EscapeToSuffix()) return;  // the end marker has left every context
    mc = FMinContext;

    uint32_t escFreq;
    See* see = MakeEscFreq(numMasked, &escFreq);
    State* s = Stats(mc);
    uint32_t sum = 0;
    unsigned i = mc->NumStats;
    do {
      const int cur = s->Symbol;
      if (cur == symbol) {
        const uint32_t low = sum;
        State* found = s;
        // The total has to include the unmasked states after the found one, so the scan runs to
        // the end before coding.
        do {
          sum += s->Freq & FCharMask[s->Symbol];
          s++;
        } while (--i);
        rc.Encode(low, low + found->Freq, sum + escFreq);
        SeeUpdate(see);
        Update2(found);
        return;
      }
      sum += s->Freq & FCharMask[cur];
      // Masking along the way has the whole context excluded by the time the escape is coded.
      FCharMask[cur] = 0;
      s++;
    } while (--i);
    rc.Encode(sum, sum + escFreq, sum + escFreq);
    see->Summ = static_cast<uint16_t>(see->Summ + sum + escFreq);
  }
}

int PpmdModel::DecodeSymbol(PpmdRangeDecoder& rc) {
  Context* mc = FMinContext;
  if (mc->NumStats != 1) {
    State* s = Stats(mc);
    const uint32_t count = rc.GetCount(mc->SummFreq);
    // Only damaged data gives a count outside the total; stopping here keeps the scan from running
    // past the states.
    if (count >= mc->SummFreq) return -2;
    uint32_t hiCnt = s->Freq;
    if (count < hiCnt) {
      rc.Remove(0, hiCnt);
      // The symbol is read first, because the update may move or rebuild the states.
      const int symbol = s->Symbol;
      Update1_0(s);
      return symbol;
    }
    FPrevSuccess = 0;
    unsigned i = mc->NumStats - 1;
    do {
      if ((hiCnt += (++s)->Freq) > count) {
        rc.Remove(hiCnt - s->Freq, hiCnt);
        const int symbol = s->Symbol;
        Update1(s);
        return symbol;
      }
    } while (--i);
    rc.Remove(hiCnt, mc->SummFreq);
    MaskAll(mc);
  } else {
    uint16_t* prob = BinProb();
    State* s = OneState(mc);
    if (rc.GetShiftCount(kTotBits) < *prob) {
      rc.Remove(0, *prob);
      *prob = static_cast<uint16_t>(*prob + kInterval - BinMean(*prob));
      const int symbol = s->Symbol;
      UpdateBin(s);
      return symbol;
    }
    rc.Remove(*prob, kBinScale);
    *prob = static_cast<uint16_t>(*prob - BinMean(*prob));
    FInitEsc = kExpEscape[*prob >> 10];
    std::memset(FCharMask, 0xFF, sizeof(FCharMask));
    FCharMask[s->Symbol] = 0;
    FPrevSuccess = 0;
  }

  State* ps[256];
  for (;;) {
    const unsigned numMasked = FMinContext->NumStats;
    if (!EscapeToSuffix()) return -1;
    mc = FMinContext;

    uint32_t escFreq;
    See* see = MakeEscFreq(numMasked, &escFreq);
    State* s = Stats(mc);
    uint32_t hiCnt = 0;
    unsigned n = 0;
    // Without a branch: whether a symbol is masked follows no pattern the
    // processor could predict, and this loop is most of a decoder's time.
    for (unsigned i = mc->NumStats; i != 0; i--, s++) {
      const unsigned open = FCharMask[s->Symbol] != 0;
      // Masked states are written too but overwritten by the next one. n never passes the number
      // of states seen, so the index stays within 256.
      ps[n] = s;
      n += open;
      hiCnt += s->Freq & (0u - open);
    }
    const uint32_t total = hiCnt + escFreq;
    const uint32_t count = rc.GetCount(total);
    if (count >= total) return -2;
    if (count < hiCnt) {
      // Adds up the open frequencies until they pass count: with 3, 5, 2 and count 6, the sums 3
      // and 8 select the second state and the range 3 to 8.
      unsigned k = 0;
      uint32_t acc = ps[0]->Freq;
      while (acc <= count) acc += ps[++k]->Freq;
      s = ps[k];
      rc.Remove(acc - s->Freq, acc);
      SeeUpdate(see);
      const int symbol = s->Symbol;
      Update2(s);
      return symbol;
    }
    rc.Remove(hiCnt, total);
    see->Summ = static_cast<uint16_t>(see->Summ + total);
    // Only an escape excludes these symbols, so the masks are cleared after a hit has been ruled
    // out.
    for (unsigned k = 0; k < n; k++) FCharMask[ps[k]->Symbol] = 0;
  }
}

}  // namespace kv
