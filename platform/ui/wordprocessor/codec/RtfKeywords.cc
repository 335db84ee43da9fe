/*
 * Finds the enum value of a control word in a hash table built on first use from KV_RTF_KEYWORDS,
 * the list that also generates the enum.
 */
#include "platform/ui/wordprocessor/codec/RtfKeywords.h"

#include <string_view>
#include <unordered_map>

namespace kv::ui::wp {

TRtfKw LookupRtfKeyword(std::string_view Word) {
  static const std::unordered_map<std::string_view, TRtfKw> Table = {
#define KV_RTF_ENTRY(Name) {#Name, TRtfKw::Name},
      KV_RTF_KEYWORDS(KV_RTF_ENTRY)
#undef KV_RTF_ENTRY
  };
  const auto It = Table.find(Word);
  return It == Table.end() ? TRtfKw::Unknown : It->second;
}

}  // namespace kv::ui::wp
