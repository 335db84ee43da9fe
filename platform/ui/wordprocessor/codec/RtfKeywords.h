// The control words the reader and the text converter act on, looked up once
// per word so that callers switch on a number.
#pragma once

#include <cstdint>
#include <string_view>

namespace kv::ui::wp {

// X is applied to each word, once to make the enumerators and once to make the lookup table, so
// the two cannot drift apart. A name must be spelled exactly as in RTF, because its text becomes
// the lookup key, and may appear once, because a second enumerator of that name does not compile.
// The parser drops Unknown words before they reach its handler, so a word has to be listed here
// even if the handler alone acts on it.
#define KV_RTF_KEYWORDS(X)                                                                   \
  X(rtf) X(ansi) X(mac) X(pc) X(pca) X(ansicpg) X(deff) X(uc) X(u) X(upr) X(ud)             \
  X(fonttbl) X(colortbl) X(stylesheet) X(info) X(header) X(headerl) X(headerr) X(headerf)    \
  X(footer) X(footerl) X(footerr) X(footerf) X(footnote) X(pict) X(shppict) X(nonshppict)    \
  X(field) X(fldinst) X(fldrslt) X(listtable) X(listoverridetable) X(listtext) X(pntext)     \
  X(pn) X(bin) X(f) X(fcharset) X(cpg) X(red) X(green) X(blue)                               \
  X(par) X(line) X(tab) X(cell) X(nestcell) X(row) X(nestrow) X(page) X(sect)                \
  X(emdash) X(endash) X(bullet) X(lquote) X(rquote) X(ldblquote) X(rdblquote) X(emspace)     \
  X(enspace) X(qmspace) X(zwj) X(zwnj) X(ltrmark) X(rtlmark)                                 \
  X(plain) X(b) X(i) X(ul) X(uld) X(uldb) X(uldash) X(ulw) X(ulwave) X(ulth) X(ulnone)       \
  X(strike) X(striked) X(fs) X(cf) X(cb) X(highlight) X(chcbpat) X(super) X(sub)             \
  X(nosupersub) X(up) X(dn) X(caps) X(scaps) X(v)                                            \
  X(pard) X(ql) X(qr) X(qc) X(qj) X(li) X(ri) X(fi) X(sb) X(sa) X(sl) X(slmult) X(tx)        \
  X(tqr) X(tqc) X(tqdec) X(pagebb) X(intbl) X(itap) X(ls) X(ilvl)                            \
  X(trowd) X(cellx) X(trgaph) X(clbrdrt) X(clbrdrl) X(clbrdrb) X(clbrdrr) X(brdrw)           \
  X(brdrs) X(brdrnone) X(brdrdb) X(brdrdot) X(brdrdash) X(brdrth) X(brdrcf) X(clcbpat)        \
  X(clvmgf) X(clvmrg) X(clmgf) X(clmrg) X(trbrdrt) X(trbrdrl) X(trbrdrb) X(trbrdrr)          \
  X(trbrdrh) X(trbrdrv) X(tldot) X(tlhyph) X(tlul) X(tlth) X(tleq) X(tlmdot) X(levelstartat) \
  X(pnstart) X(pntxta) X(pntxtb)                                                             \
  X(list) X(listid) X(listlevel) X(levelnfc) X(levelnfcn) X(leveltext) X(listoverride)       \
  X(pnlvl) X(pnlvlblt) X(pnlvlbody) X(pndec) X(pnlcltr) X(pnucltr) X(pnlcrm) X(pnucrm)       \
  X(pngblip) X(jpegblip) X(emfblip) X(wmetafile) X(macpict) X(dibitmap) X(wbitmap)          \
  X(pmmetafile) X(picw) X(pich) X(picwgoal) X(pichgoal) X(picscalex) X(picscaley)            \
  X(paperw) X(paperh) X(margl) X(margr) X(margt) X(margb) X(headery) X(footery)              \
  X(landscape)

// Unknown is 0 and the words count up from 1 in list order, so inserting a word shifts the numbers
// after it. The enum is scoped, which keeps short names such as u, b or list out of the namespace.
enum class TRtfKw : uint16_t {
  Unknown,
#define KV_RTF_ENUM(Name) Name,
  KV_RTF_KEYWORDS(KV_RTF_ENUM)
#undef KV_RTF_ENUM
};

// Word comes without its backslash and parameter. Case matters: "par" is found, "PAR" gives
// Unknown.
TRtfKw LookupRtfKeyword(std::string_view Word);

}  // namespace kv::ui::wp
