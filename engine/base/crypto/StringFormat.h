// String formats: binary data as text and back (identity, hexadecimal,
// Base64, UU and XX coding). The formats are stateless objects found by a
// numeric id in a process-wide registry; EncodeStringFormat and
// DecodeStringFormat are the entry points.
#pragma once

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kv::engine {

class EStringFormat : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

constexpr int32_t DefaultStringFormatId = 4196;

// The identity format and base of the others; both directions copy.
class TStringFormat {
 public:
  virtual ~TStringFormat() = default;

  // Decodes Length bytes of text (validated before) into bytes.
  virtual std::string TextToBinary(const char* Text, int64_t Length) const;
  virtual std::string BinaryToText(const void* Data, int64_t Length) const;
  virtual std::string DisplayName() const { return "copy Input to Output"; }
  virtual int32_t FormatId() const { return 1; }
  virtual std::string_view ClassName() const { return "TStringFormat"; }
  // TextSide: Data is text to be decoded.
  virtual bool IsValidInput(const void* Data, int64_t Length, bool TextSide) const { return true; }
};

class TStringFormat_HEX : public TStringFormat {
 public:
  std::string TextToBinary(const char* Text, int64_t Length) const override;
  std::string BinaryToText(const void* Data, int64_t Length) const override;
  std::string DisplayName() const override { return "Hexadecimal"; }
  int32_t FormatId() const override { return 16; }
  std::string_view ClassName() const override { return "TStringFormat_HEX"; }
  // Text: every character must be in the whole character table.
  bool IsValidInput(const void* Data, int64_t Length, bool TextSide) const override;
  // The value characters first, then those accepted and skipped.
  virtual std::string_view CharTable() const;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  std::string DisplayName() const override { return "Hexadecimal lowercase"; }
  int32_t FormatId() const override { return 1016; }
  std::string_view ClassName() const override { return "TStringFormat_HEXL"; }
  std::string_view CharTable() const override;
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  std::string TextToBinary(const char* Text, int64_t Length) const override;
  std::string BinaryToText(const void* Data, int64_t Length) const override;
  std::string DisplayName() const override { return "MIME Base 64"; }
  int32_t FormatId() const override { return 4196; }
  std::string_view ClassName() const override { return "TStringFormat_MIME64"; }
  std::string_view CharTable() const override;
};

// UU coding: lines of at most 45 bytes, each a length character and four
// characters per three bytes, with nothing between the lines.
class TStringFormat_UU : public TStringFormat {
 public:
  std::string TextToBinary(const char* Text, int64_t Length) const override;
  std::string BinaryToText(const void* Data, int64_t Length) const override;
  std::string DisplayName() const override { return "UU Coding"; }
  int32_t FormatId() const override { return 21845; }
  std::string_view ClassName() const override { return "TStringFormat_UU"; }
  bool IsValidInput(const void* Data, int64_t Length, bool TextSide) const override;
  virtual std::string_view CharTable() const;
};

class TStringFormat_XX : public TStringFormat_UU {
 public:
  std::string DisplayName() const override { return "XX Coding"; }
  int32_t FormatId() const override { return 22616; }
  std::string_view ClassName() const override { return "TStringFormat_XX"; }
  std::string_view CharTable() const override;
};

// Binary to text in the format with that id (-1: the default format).
std::string EncodeStringFormat(const void* Data, int64_t Length, int32_t FormatId);
// Text in the format with that id back to bytes.
std::string DecodeStringFormat(const void* Data, int64_t Length, int32_t FormatId);

// The registered format with that id (-1: the default), or nil.
const TStringFormat* FindStringFormat(int32_t FormatId);
// Replaces the registered format of the same id in place, or appends.
void RegisterStringFormats(std::span<const TStringFormat* const> Formats);

// The class name without everything up to and including its first '_'.
std::string_view ShortClassName(std::string_view ClassName);
// Index of Char among the first N characters of Table, or -1.
int IndexOfChar(char Char, std::string_view Table, int N);

}  // namespace kv::engine
