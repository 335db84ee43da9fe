/*
 * Lets one page stay in use across a span: Take fills FHeld from the store at the first take, Give
 * passes over that page, and End of the outermost span releases it.
 */
#include "engine/storage/pages/ZYRHeldPage.h"

#include <utility>

namespace kv::engine {

TZYRPage* TZYRHeldPage::Take(int32_t SessionID, int32_t PageNo, TZYRPageVisibility* Visibility, bool WithImage) {
  if (FHeld != nullptr && FHeld->GetPageNo() == PageNo && FSession == SessionID) return FHeld;
  TZYRPage* page = FPages->GetPage(SessionID, PageNo, Visibility, WithImage);
  if (FInSpan && FHeld == nullptr) {
    FHeld = page;
    FSession = SessionID;
  }
  return page;
}

void TZYRHeldPage::Give(TZYRPage* Page) {
  if (Page != FHeld) FPages->ReleasePage(Page);
}

void TZYRHeldPage::Drop(TZYRPage* Page) {
  if (Page == FHeld) FHeld = nullptr;
  FPages->ReleasePage(Page);
}

TZYRHeldPage::TSpan::TSpan(TZYRHeldPage& Holder) : FHolder(Holder), FOuter(Holder.FInSpan) {
  FHolder.FInSpan = true;
}

TZYRHeldPage::TSpan::~TSpan() {
  try {
    End();
  } catch (...) {
    // Only while a failure unwinds: that failure is the one reported.
  }
}

void TZYRHeldPage::TSpan::End() {
  if (FOuter || !FHolder.FInSpan) return;
  FHolder.FInSpan = false;
  // FHeld and FInSpan are cleared before the release, so when ReleasePage throws, the destructor's
  // second End returns at once and the page is not released twice.
  if (TZYRPage* held = std::exchange(FHolder.FHeld, nullptr)) FHolder.FPages->ReleasePage(held);
}

}  // namespace kv::engine
