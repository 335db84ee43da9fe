/*
 * Finds a Hunspell dictionary on disk, loads it and answers spelling questions from it. Opening
 * tries folders in order and settles whether text passes to Hunspell as Latin-1 or UTF-8; each
 * later call converts through Encode and Decode accordingly. Checks go through a per-word cache,
 * which adding a word must update as well.
 */
#include "platform/ui/wordprocessor/spell/SpellChecker.h"

#include <hunspell.hxx>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdlib>

namespace kv::ui::wp {
namespace {

constexpr int kMaxWordLength = 100;    // Hunspell's own limit is near this
constexpr int kMaxCachedWords = 200000;

// The first variable that is set and not empty decides, even when it names no language: LC_ALL=C
// with LANG=de_DE gives an empty result, which Open refuses, so OpenDefault moves on to en_US.
QString LocaleLanguage() {
  for (const char* Name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* Value = std::getenv(Name);
    if (!Value || !*Value) continue;
    QString L = QString::fromLocal8Bit(Value);
    L = L.section('.', 0, 0).section('@', 0, 0);  // "de_DE.UTF-8@euro" -> "de_DE"
    if (L == "C" || L == "POSIX") return {};
    return L;
  }
  return {};
}

}  // namespace

// Defined here, where Hunspell is a complete type; the header only declares it, and unique_ptr
// needs the full type to delete it.
TSpellChecker::~TSpellChecker() = default;

QStringList TSpellChecker::DefaultFolders() {
  return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
          QStringLiteral("/usr/share/myspell/dicts")};
}

QStringList TSpellChecker::Languages(const QStringList& Folders) {
  QStringList Found;
  for (const QString& Folder : Folders)
    for (const QFileInfo& Aff : QDir(Folder).entryInfoList({"*.aff"}, QDir::Files | QDir::Readable)) {
      const QString Lang = Aff.completeBaseName();
      // An .aff file counts only with its .dic beside it, and a language present in several
      // folders is listed once.
      if (QFileInfo::exists(Aff.dir().filePath(Lang + ".dic")) && !Found.contains(Lang)) Found << Lang;
    }
  Found.sort();
  return Found;
}

std::unique_ptr<TSpellChecker> TSpellChecker::Open(const QString& Language, const QStringList& Folders) {
  // The name becomes part of a path: only a plain language tag is accepted.
  if (Language.isEmpty() || Language.contains('/') || Language.startsWith('.')) return nullptr;
  for (const QString& Folder : Folders) {
    const QString Aff = QDir(Folder).filePath(Language + ".aff");
    const QString Dic = QDir(Folder).filePath(Language + ".dic");
    if (!QFileInfo(Aff).isReadable() || !QFileInfo(Dic).isReadable()) continue;
    // The constructor is private, so make_unique could not call it.
    std::unique_ptr<TSpellChecker> S(new TSpellChecker);
    S->FDict = std::make_unique<Hunspell>(QFile::encodeName(Aff).constData(), QFile::encodeName(Dic).constData());
    const QString Encoding = QString::fromLatin1(S->FDict->get_dict_encoding()).toUpper();
    if (Encoding == "ISO8859-1" || Encoding == "ISO-8859-1") S->FLatin1 = true;
    else if (Encoding != "UTF-8" && Encoding != "UTF8") continue;  // a code page we cannot convert to
    S->FLanguage = Language;
    return S;
  }
  return nullptr;
}

std::unique_ptr<TSpellChecker> TSpellChecker::OpenDefault(const QStringList& Folders) {
  const QString Wanted = LocaleLanguage();
  if (auto S = Open(Wanted, Folders)) return S;
  if (auto S = Open(QStringLiteral("en_US"), Folders)) return S;
  // Languages are tried in sorted order, and one that fails to open does not end the search.
  for (const QString& L : Languages(Folders))
    if (auto S = Open(L, Folders)) return S;
  return nullptr;
}

std::string TSpellChecker::Encode(const QString& Word) const {
  const QByteArray B = FLatin1 ? Word.toLatin1() : Word.toUtf8();
  return std::string(B.constData(), size_t(B.size()));
}

QString TSpellChecker::Decode(const std::string& Word) const {
  return FLatin1 ? QString::fromLatin1(Word.data(), qsizetype(Word.size()))
                 : QString::fromUtf8(Word.data(), qsizetype(Word.size()));
}

bool TSpellChecker::IsCorrect(const QString& Word) const {
  if (Word.isEmpty() || Word.size() > kMaxWordLength) return true;
  for (QChar C : Word)
    if (C.isDigit()) return true;
  const auto It = FChecked.constFind(Word);
  // A cached answer skips both the encoding test and Hunspell.
  if (It != FChecked.constEnd()) return *It;
  // A word the dictionary's code page cannot hold is none of its words.
  const bool Unencodable = FLatin1 && QString::fromLatin1(Word.toLatin1()) != Word;
  const bool Right = !Unencodable && FDict->spell(Encode(Word));
  // The cache is emptied as a whole at the limit, which bounds its memory without tracking the age
  // of entries.
  if (FChecked.size() >= kMaxCachedWords) FChecked.clear();
  FChecked.insert(Word, Right);
  return Right;
}

QStringList TSpellChecker::Suggestions(const QString& Word) const {
  QStringList Out;
  if (Word.isEmpty() || Word.size() > kMaxWordLength) return Out;
  for (const std::string& S : FDict->suggest(Encode(Word))) Out << Decode(S);
  return Out;
}

void TSpellChecker::AddWord(const QString& Word) {
  if (Word.isEmpty() || Word.size() > kMaxWordLength) return;
  FDict->add(Encode(Word));
  // Overwrites a "wrong" answer cached earlier, which IsCorrect would otherwise keep returning
  // despite the added word.
  FChecked.insert(Word, true);
}

}  // namespace kv::ui::wp
