// TSpellChecker: one Hunspell dictionary (a .aff and a .dic file of the same
// name, as Debian's hunspell-* packages install them) answering whether a
// word is spelt right and what it might have meant. Answers are cached per
// word, since a document repeats most of its words; words the user adds
// count as right for the rest of the run.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

class Hunspell;

namespace kv::ui::wp {

class TSpellChecker {
 public:
  ~TSpellChecker();

  // The dictionary of Language ("en_US") from the first of Folders that
  // holds it; nullptr when none does or it cannot be read.
  static std::unique_ptr<TSpellChecker> Open(const QString& Language,
                                             const QStringList& Folders = DefaultFolders());
  // The dictionary of the user's language (LC_ALL, LC_MESSAGES or LANG),
  // else of "en_US", else of any installed language; nullptr when there is none.
  static std::unique_ptr<TSpellChecker> OpenDefault(const QStringList& Folders = DefaultFolders());
  static QStringList DefaultFolders();
  // The languages whose dictionaries lie in Folders, sorted.
  static QStringList Languages(const QStringList& Folders = DefaultFolders());

  const QString& Language() const { return FLanguage; }

  // Words with digits, and words longer than the dictionary can check,
  // count as right.
  bool IsCorrect(const QString& Word) const;
  QStringList Suggestions(const QString& Word) const;
  // For this run only.
  void AddWord(const QString& Word);

 private:
  TSpellChecker() = default;
  std::string Encode(const QString& Word) const;
  QString Decode(const std::string& Word) const;

  std::unique_ptr<Hunspell> FDict;
  QString FLanguage;
  bool FLatin1 = false;                    // the dictionary is in ISO 8859-1, else UTF-8
  mutable QHash<QString, bool> FChecked;   // answers given so far
};

}  // namespace kv::ui::wp
