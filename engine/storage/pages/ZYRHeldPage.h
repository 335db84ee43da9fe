// TZYRHeldPage: one page that the calls of a span (one row change under its
// table's lock) take again and again stays in use from its first take to
// the end of the span, so the page store is asked for it once. The store's
// statement keeps the page's image at that first take, as it would have.
//
// Invariants:
// - outside a span nothing is held: Take and Give are GetPage and ReleasePage;
// - in a span, the first page taken is held, for the session that took it;
//   a take of that page by that session answers it without the store, any
//   other page goes to the store as ever;
// - a span ends (and gives the page back) before the statement it ran in
//   is taken back, since a page in use cannot be; no other session uses
//   the owner while a span runs;
// - a held page that is to be removed is dropped first (Drop), so the span
//   never answers a page the session removed.
#pragma once

#include <cstdint>

#include "engine/storage/pages/ZYRPageManager.h"

namespace kv::engine {

class TZYRHeldPage {
 public:
  explicit TZYRHeldPage(TZYRPageManager* Pages) : FPages(Pages) {}
  TZYRHeldPage(const TZYRHeldPage&) = delete;
  TZYRHeldPage& operator=(const TZYRHeldPage&) = delete;

  // The session's page PageNo, in use until given back. WithImage as for
  // GetPage: a holder's pages are all taken one way.
  TZYRPage* Take(int32_t SessionID, int32_t PageNo, TZYRPageVisibility* Visibility, bool WithImage = true);
  // Gives a taken page back; the held one stays in use until the span ends.
  void Give(TZYRPage* Page);
  // Gives a taken page back to the store at once, held or not.
  void Drop(TZYRPage* Page);

  // A span of the holder; spans inside another leave the page to the outer one.
  class TSpan {
   public:
    explicit TSpan(TZYRHeldPage& Holder);
    // Unwinding: the page goes back, whatever its release says.
    ~TSpan();
    TSpan(const TSpan&) = delete;
    TSpan& operator=(const TSpan&) = delete;
    // The page goes back (its release's failure raised).
    void End();

   private:
    TZYRHeldPage& FHolder;
    bool FOuter;  // an enclosing span holds the page
  };

 private:
  TZYRPageManager* FPages;    // not owned
  bool FInSpan = false;
  TZYRPage* FHeld = nullptr;  // in use, taken by FSession
  int32_t FSession = 0;
};

}  // namespace kv::engine
