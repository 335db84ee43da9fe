// The settings objects of a database component: setter limits, key size
// rules, which sources Assign takes, and the round trip to the engine's
// crypto record.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/sql/database/settings/ZYRBackupParamsEditor.h"
#include "engine/sql/database/settings/ZYRConnectionParamsEditor.h"
#include "engine/sql/database/settings/ZYRCryptoParamsEditor.h"
#include "engine/sql/database/settings/ZYRLockParamsEditor.h"
#include "engine/sql/database/settings/ZYROptionsEditor.h"
#include "engine/sql/services/ZYREngine.h"
#include "tests/engine/sql/SqlEngineTestSupport.h"
#include "tests/support/NativeError.h"

namespace kv::engine::sql {
namespace {

// Sets values on the editor objects and reads them back without opening a database. A value out of
// range is clamped, replaced by a default, ignored or refused with an exception, depending on the
// setter. Values also travel in bulk, from editor to editor through Assign or through plain
// records such as the session options and TZYRCryptoInfo, and those paths do not follow the
// setters' rules. The tests pick values that differ from the defaults wherever a copy has to be
// told from an untouched object.
TEST(SettingsObjects, SettersKeepTheirLimits) {
  struct Case {
    const char* What;
    int32_t Value;
    int32_t Expected;
  };
  using Setter = std::function<int32_t(int32_t)>;
  // Turns a setter and its getter into one function from the value set to the value read back.
  // Each call works on a new editor, so no case depends on an earlier one. The member pointers are
  // captured by copy because the function outlives this call.
  auto options = [](void (TZYROptionsEditor::*Set)(int32_t), int32_t (TZYROptionsEditor::*Get)() const) {
    return Setter([=](int32_t v) {
      TZYROptionsEditor o;
      (o.*Set)(v);
      return (o.*Get)();
    });
  };
  auto locks = [](void (TZYRLockParamsEditor::*Set)(int32_t), int32_t (TZYRLockParamsEditor::*Get)() const) {
    return Setter([=](int32_t v) {
      TZYRLockParamsEditor l;
      (l.*Set)(v);
      return (l.*Get)();
    });
  };
  const Setter pageSize = options(&TZYROptionsEditor::SetPageSize, &TZYROptionsEditor::GetPageSize);
  const Setter extents = options(&TZYROptionsEditor::SetExtentPageCount, &TZYROptionsEditor::GetExtentPageCount);
  const Setter sessions = options(&TZYROptionsEditor::SetMaxSessionCount, &TZYROptionsEditor::GetMaxSessionCount);
  const Setter retries =
      options(&TZYROptionsEditor::SetRandomSearchRetryCount, &TZYROptionsEditor::GetRandomSearchRetryCount);
  const Setter retryCount = locks(&TZYRLockParamsEditor::SetRetryCount, &TZYRLockParamsEditor::GetRetryCount);
  const Setter delay = locks(&TZYRLockParamsEditor::SetDelay, &TZYRLockParamsEditor::GetDelay);
  // Most limits clamp to the nearest allowed value: 100 becomes 128 for the page size, and 101
  // becomes 100 for the extent. The lock parameters fall back to a default instead, so a
  // RetryCount of 0 gives 10 and not 1. For Delay 0 is valid and stays, while -1 gives 500.
  const std::vector<std::pair<const Setter*, Case>> cases = {
      {&pageSize, {"PageSize", 65536, 65535}},
      {&pageSize, {"PageSize", 100, 128}},
      {&pageSize, {"PageSize", 8192, 8192}},
      {&extents, {"ExtentPageCount", 2, 4}},
      {&extents, {"ExtentPageCount", 101, 100}},
      {&sessions, {"MaxSessionCount", 0, 1}},
      {&sessions, {"MaxSessionCount", -5, 1}},
      {&sessions, {"MaxSessionCount", 1000001, 1000000}},
      {&retries, {"RandomSearchRetryCount", 0, 1}},
      {&retries, {"RandomSearchRetryCount", 101, 100}},
      {&retryCount, {"RetryCount", 0, 10}},
      {&retryCount, {"RetryCount", -1, 10}},
      {&retryCount, {"RetryCount", 3, 3}},
      {&delay, {"Delay", 0, 0}},
      {&delay, {"Delay", -1, 500}},
  };
  for (const auto& [set, c] : cases) EXPECT_EQ((*set)(c.Value), c.Expected) << c.What << " := " << c.Value;

  TZYROptionsEditor o;
  // These are the values of an editor on which nothing was set.
  EXPECT_EQ(o.ToSessionOptions(), (std::array<int32_t, 4>{367, 4096, 8, 10}));
  o.FromSessionOptions({0, 100000, 1, 500});  // the file's values stand unclamped
  EXPECT_EQ(o.ToSessionOptions(), (std::array<int32_t, 4>{0, 100000, 1, 500}));
}

TEST(SettingsObjects, CryptoKeySizeAndPassword) {
  TZYRCryptoParamsEditor c(DefaultCryptoPasswordSetting);
  EXPECT_EQ(c.GetPassword(), "Tqmhelvorux");
  EXPECT_EQ(c.GetKeySize(), 56);
  EXPECT_EQ(c.GetCryptoAlgorithm(), craNone);
  EXPECT_EQ(c.GetCryptoMode(), acmCTS);
  try {
    // 56 is the largest size taken, as the end of this test shows; 57 and -1 both fail with 10720.
    c.SetKeySize(57);
    ADD_FAILURE() << "KeySize 57 accepted";
  } catch (const EZYRException& e) {
    EXPECT_EQ(e.NativeError(), 10720);
    EXPECT_NE(std::string(e.what()).find("invalid KeySize = 57. KeySize should be >= 0 and < 56"), std::string::npos)
        << e.what();
  }
  EXPECT_EQ(c.GetKeySize(), 56);
  EXPECT_EQ(c.GetPassword(), "Tqmhelvorux") << "a refused size keeps the pass phrase";
  EXPECT_EQ(test::NativeErrorOf([&] { c.SetKeySize(-1); }), 10720);
  // An accepted size change clears the pass phrase, unlike the refused one above, so code that
  // needs both has to set the size first and the phrase after it.
  c.SetKeySize(32);
  EXPECT_EQ(c.GetKeySize(), 32);
  EXPECT_TRUE(c.GetPassword().empty());
  // Both ends of the range are accepted; going through 0 makes sure that the 56 read below was
  // really set.
  c.SetKeySize(0);
  c.SetKeySize(56);
  EXPECT_EQ(c.GetKeySize(), 56);

  // The program's own default replaces the built-in one.
  auto engine = sqltest::MakeEngine();
  engine->SetDefaultCryptoPassword("chosen");
  // The editor is handed the phrase as a constructor argument, so it has to be read from the
  // engine after the program has set it.
  TZYRCryptoParamsEditor fromSetting(engine->GetDefaultCryptoPassword());
  EXPECT_EQ(fromSetting.GetPassword(), "chosen");
}

TEST(SettingsObjects, AssignTakesItsOwnClass) {
  TZYRCryptoParamsEditor a("one"), b("two");
  TZYRLockParamsEditor locks;
  // A choice other than the default craNone shows two things: the ignored Assign leaves it alone,
  // and the real one replaces it with craNone from b, where no algorithm was set.
  a.SetCryptoAlgorithm(craTwofish_256);
  a.Assign(locks);  // another class: ignored
  EXPECT_EQ(a.GetPassword(), "one");
  EXPECT_EQ(a.GetCryptoAlgorithm(), craTwofish_256);
  b.SetCryptoMode(acmOFB);
  b.SetUseInitVector(true);
  a.Assign(b);
  EXPECT_EQ(a.GetPassword(), "two");
  EXPECT_EQ(a.GetCryptoAlgorithm(), craNone);
  EXPECT_EQ(a.GetCryptoMode(), acmOFB);
  EXPECT_TRUE(a.GetUseInitVector());

  // Lock, options and backup parameters refuse another class.
  TZYROptionsEditor options;
  // Here a foreign class raises EDatabaseError, where the crypto editor above silently keeps its
  // values.
  EXPECT_THROW(locks.Assign(options), EDatabaseError);
  EXPECT_THROW(options.Assign(locks), EDatabaseError);
  TZYRLockParamsEditor other;
  other.SetRetryCount(4);
  other.SetDelay(7);
  locks.Assign(other);
  EXPECT_EQ(locks.ToLockParams().RetryCount, 4);
  EXPECT_EQ(locks.ToLockParams().Delay, 7);

  // The two objects start with different pass phrases, so reading "x" from the target at the end
  // proves that the nested crypto parameters were copied along with the plain fields.
  TZYRBackupParamsEditor from("x"), to("y");
  from.SetCompressionAlgorithm(caBZIP);
  from.SetBlockSize(4096);
  from.SetDescription("weekly");
  from.GetCryptoParams().SetCryptoAlgorithm(craBlowfish);
  to.Assign(from);
  EXPECT_EQ(to.GetCompressionAlgorithm(), caBZIP);
  EXPECT_EQ(to.GetBlockSize(), 4096);
  EXPECT_EQ(to.GetDescription(), "weekly");
  EXPECT_EQ(to.GetCryptoParams().GetCryptoAlgorithm(), craBlowfish);
  EXPECT_EQ(to.GetCryptoParams().GetPassword(), "x");

  TZYRConnectionParamsEditor c1("p"), c2("q");
  c1.RemotePort = 1;
  // The packet size is not clamped: 100 leaves the 8192 that was there, and only the 1500 set next
  // replaces it.
  c1.GetNetworkSettings().SetPacketSize(100);  // out of range: ignored
  EXPECT_EQ(c1.GetNetworkSettings().GetPacketSize(), 8192);
  c1.GetNetworkSettings().SetPacketSize(1500);
  c1.GetNetworkSettings().ConnectDelay = 9;
  c2.Assign(c1);
  EXPECT_EQ(c2.RemotePort, 1);
  EXPECT_EQ(c2.GetNetworkSettings().GetPacketSize(), 1500);
  EXPECT_EQ(c2.GetNetworkSettings().ConnectDelay, 9);
  EXPECT_EQ(c2.GetCryptoParams().GetPassword(), "p");
}

TEST(SettingsObjects, CryptoRecordRoundTrip) {
  TZYRCryptoParamsEditor c("secret");
  c.SetCryptoAlgorithm(craRijndael_256);
  c.SetCryptoMode(acmCFB);
  TZYRCryptoInfo info;
  c.ToCryptoInfo(info);
  EXPECT_EQ(info.Password.View(), "secret");
  EXPECT_EQ(info.CryptoAlgorithm, craRijndael_256);
  EXPECT_EQ(info.CryptoMode, acmCFB);
  EXPECT_EQ(info.KeySize, 56);

  // Numbers outside the lists leave the current choice.
  info.CryptoAlgorithm = 13;
  // Both numbers lie outside their lists, but that does not reject the record: the password, key
  // size and key bytes set below are still taken.
  info.CryptoMode = 4;
  info.Password = "other";
  // Loading a size from the record does not clear the pass phrase as SetKeySize does: the editor
  // goes from 56 to 16 and still ends up with "other".
  info.KeySize = 16;
  info.Key[0] = 0xAB;
  TZYRCryptoParamsEditor back("old");
  // Square and CBC are not the defaults, so finding them afterwards means the editor kept its
  // current choice and did not fall back to craNone and acmCTS.
  back.SetCryptoAlgorithm(craSquare);
  back.SetCryptoMode(acmCBC);
  back.FromCryptoInfo(info);
  EXPECT_EQ(back.GetCryptoAlgorithm(), craSquare);
  EXPECT_EQ(back.GetCryptoMode(), acmCBC);
  EXPECT_EQ(back.GetPassword(), "other");
  EXPECT_EQ(back.GetKeySize(), 16);
  EXPECT_EQ(back.GetKey()[0], 0xAB);
  // The same record with listed numbers now replaces both choices, so the earlier result was due
  // to the numbers alone.
  info.CryptoAlgorithm = craDES_Triple_24;
  info.CryptoMode = acmOFB;
  back.FromCryptoInfo(info);
  EXPECT_EQ(back.GetCryptoAlgorithm(), craDES_Triple_24);
  EXPECT_EQ(back.GetCryptoMode(), acmOFB);
}

}  // namespace
}  // namespace kv::engine::sql
