// Contents/Resources/moduleinfo.json of the built bundles against what their factories
// report through IPluginFactory2, and against the keys the SDK's parser accepts (it
// rejects unknown ones, and a host that reads the file trusts it instead of the binary).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "module.h"
#include "ref.h"
#include "text.h"

namespace arvexo::itest {
namespace {

// Just enough JSON for the file: objects, arrays, strings, integers and booleans.
struct Json {
  // A default Json holds the null alternative, which is also what a lookup of a missing key
  // returns. Numbers are whole only.
  std::variant<std::nullptr_t, bool, long long, std::string, std::vector<Json>,
               std::map<std::string, Json>>
      v;
  std::vector<std::string> keys;  // object keys in file order, to catch duplicates

  // A missing key, or a value that is not an object, gives a shared null instead of an exception,
  // so lookups can be chained. The reference points into the tree and lasts only as long as its
  // root.
  const Json& operator[](const std::string& k) const {
    static const Json none;
    const auto* obj = std::get_if<std::map<std::string, Json>>(&v);
    if (!obj) return none;
    auto it = obj->find(k);
    return it == obj->end() ? none : it->second;
  }
  const std::string& str() const {
    // The marker text keeps a missing or mistyped value apart from a real empty string, so an
    // empty e-mail matches only if the file really has one.
    static const std::string empty = "<not a string>";
    const auto* s = std::get_if<std::string>(&v);
    return s ? *s : empty;
  }
  const std::vector<Json>& arr() const {
    static const std::vector<Json> empty;
    const auto* a = std::get_if<std::vector<Json>>(&v);
    return a ? *a : empty;
  }
};

// A recursive descent parser that makes one pass over the text. i_ is the only cursor and the
// helpers all advance it, so an object parses one text once. Its own errors throw with the byte
// position, which fails the test.
class Parser {
 public:
  explicit Parser(std::string text) : s_(std::move(text)) {}
  Json Parse() {
    Json j = value();
    ws();
    if (i_ != s_.size()) fail("trailing text");
    return j;
  }

 private:
  [[noreturn]] void fail(const std::string& what) {
    throw std::runtime_error("moduleinfo.json: " + what + " at byte " + std::to_string(i_));
  }
  void ws() {
    while (i_ < s_.size() && std::strchr(" \t\r\n", s_[i_])) ++i_;
  }
  // Skips blanks first, so callers need no ws() before a colon or a closing bracket.
  void expect(char c) {
    ws();
    if (i_ >= s_.size() || s_[i_] != c) fail(std::string("expected '") + c + "'");
    ++i_;
  }
  std::string string() {
    expect('"');
    std::string out;
    while (i_ < s_.size() && s_[i_] != '"') {
      char c = s_[i_++];
      // The cast matters where char is signed: the bytes of UTF-8 text above 0x7F would be
      // negative there and be refused as control characters.
      if (static_cast<unsigned char>(c) < 0x20) fail("raw control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (i_ >= s_.size()) fail("escape at the end");
      char e = s_[i_++];
      switch (e) {
        case '"':
        case '\\':
        case '/':
          out += e;
          break;
        case 'n':
          out += '\n';
          break;
        case 't':
          out += '\t';
          break;
        case 'r':
          out += '\r';
          break;
        case 'b':
          out += '\b';
          break;
        case 'f':
          out += '\f';
          break;
        case 'u': {
          if (i_ + 4 > s_.size()) fail("short \\u escape");
          unsigned cp = std::stoul(s_.substr(i_, 4), nullptr, 16);
          i_ += 4;
          if (cp >= 0x80) fail("only control characters are escaped");
          out += static_cast<char>(cp);
          break;
        }
        default:
          fail("unknown escape");
      }
    }
    // Reached at the closing quote or at the end of the text, and in the second case this reports
    // the unterminated string.
    expect('"');
    return out;
  }
  Json value() {
    ws();
    if (i_ >= s_.size()) fail("value expected");
    Json j;
    char c = s_[i_];
    if (c == '{') {
      ++i_;
      std::map<std::string, Json> obj;
      ws();
      // Reading s_[i_] at the very end is allowed and gives a null character, so a text cut off
      // here falls through to string() and fails there.
      if (s_[i_] == '}') {
        ++i_;
      } else {
        for (;;) {
          std::string k = string();
          expect(':');
          // Checked before the value is stored, because the map would silently replace the earlier
          // entry.
          if (obj.count(k)) fail("duplicate key " + k);
          j.keys.push_back(k);
          obj[k] = value();
          ws();
          if (s_[i_] == ',') {
            ++i_;
            // After a comma another key must follow, so a trailing comma fails on the missing
            // quote.
            continue;
          }
          expect('}');
          break;
        }
      }
      j.v = std::move(obj);
    } else if (c == '[') {
      ++i_;
      std::vector<Json> arr;
      ws();
      if (s_[i_] == ']') {
        ++i_;
      } else {
        for (;;) {
          arr.push_back(value());
          ws();
          if (s_[i_] == ',') {
            ++i_;
            continue;
          }
          expect(']');
          break;
        }
      }
      j.v = std::move(arr);
    } else if (c == '"') {
      j.v = string();
    } else if (s_.compare(i_, 4, "true") == 0) {
      i_ += 4;
      j.v = true;
    } else if (s_.compare(i_, 5, "false") == 0) {
      i_ += 5;
      j.v = false;
    } else {
      size_t used = 0;
      // stoll stops at the first character that is not part of the number and reports the length,
      // so "16," moves the cursor by 2. Anything without digits, null included, makes it throw. A
      // fraction leaves its point behind, which the caller then refuses.
      j.v = std::stoll(s_.substr(i_), &used);
      i_ += used;
    }
    return j;
  }
  std::string s_;
  size_t i_ = 0;
};

Json ReadModuleInfo(const std::string& bundle) {
  // Binary mode keeps the byte positions in error messages equal to those in the file.
  std::ifstream file(bundle + "/Contents/Resources/moduleinfo.json", std::ios::binary);
  if (!file) throw std::runtime_error("no moduleinfo.json in " + bundle);
  std::stringstream text;
  text << file.rdbuf();
  return Parser(text.str()).Parse();
}

// Gives a set, so comparisons check which keys exist and not their order. Anything but an object
// gives an empty set.
std::set<std::string> Keys(const Json& j) { return {j.keys.begin(), j.keys.end()}; }

struct BundleCase {
  const char* name;
  const char* path;
};

class ModuleInfo : public ::testing::TestWithParam<BundleCase> {};

TEST_P(ModuleInfo, DescribesExactlyWhatTheFactoryReports) {
  const auto& bc = GetParam();
  // Declared before the factory references below, so it is destroyed after them and the code they
  // point into stays loaded.
  auto module = host::Module::Load(bc.path);
  Json mi = ReadModuleInfo(bc.path);

  EXPECT_EQ(Keys(mi), (std::set<std::string>{"Name", "Version", "Factory Info", "Classes"}));
  EXPECT_EQ(mi["Name"].str(), bc.name);
  EXPECT_EQ(mi["Version"].str(), ARVEXO_VERSION);

  auto* f = module->factory();
  vst3::PFactoryInfo fi{};
  ASSERT_EQ(f->lpVtbl->getFactoryInfo(f, &fi), vst3::kResultOk);
  const Json& fj = mi["Factory Info"];
  EXPECT_EQ(Keys(fj), (std::set<std::string>{"Vendor", "URL", "E-Mail", "Flags"}));
  EXPECT_EQ(fj["Vendor"].str(), fi.vendor);
  EXPECT_EQ(fj["URL"].str(), fi.url);
  EXPECT_EQ(fj["E-Mail"].str(), fi.email);
  EXPECT_EQ(Keys(fj["Flags"]),
            (std::set<std::string>{"Unicode", "Classes Discardable", "Component Non Discardable"}));
  // std::get throws when the value is not a boolean, so a quoted "true" fails as well.
  EXPECT_EQ(std::get<bool>(fj["Flags"]["Unicode"].v), (fi.flags & vst3::kUnicode) != 0);
  EXPECT_EQ(std::get<bool>(fj["Flags"]["Classes Discardable"].v),
            (fi.flags & vst3::kClassesDiscardable) != 0);

  host::Ref<vst3::IPluginFactory> fr = host::Ref<vst3::IPluginFactory>::adopt(f);
  // Pays for the reference that adopt handed to fr, so the module's own reference survives when fr
  // is destroyed.
  f->lpVtbl->addRef(f);
  auto f2 = fr.query<vst3::IPluginFactory2>(vst3::IID_IPluginFactory2);
  ASSERT_TRUE(f2);
  const auto& classes = mi["Classes"].arr();
  // The counts must agree before the loop, which uses one index for both sides. The file must
  // therefore list the classes in the factory's order.
  ASSERT_EQ(static_cast<int32_t>(classes.size()), f->lpVtbl->countClasses(f));
  const std::set<std::string> classKeys = {
      "CID",        "Category",       "Name",        "Vendor",      "Version",
      "SDKVersion", "Sub Categories", "Class Flags", "Cardinality", "Snapshots"};
  for (size_t i = 0; i < classes.size(); ++i) {
    const Json& c = classes[i];
    vst3::PClassInfo2 ci{};
    ASSERT_EQ(f2->lpVtbl->getClassInfo2(f2.get(), static_cast<int32_t>(i), &ci), vst3::kResultOk);
    SCOPED_TRACE(ci.name);
    EXPECT_EQ(Keys(c), classKeys);
    EXPECT_EQ(c["CID"].str(), host::hexBytes(ci.cid, 16));
    EXPECT_EQ(c["CID"].str().find_first_not_of("0123456789ABCDEF"), std::string::npos)
        << "upper-case hex";
    EXPECT_EQ(c["Category"].str(), ci.category);
    EXPECT_EQ(c["Name"].str(), ci.name);
    EXPECT_EQ(c["Vendor"].str(), ci.vendor);
    EXPECT_EQ(c["Version"].str(), ci.version);
    EXPECT_EQ(c["SDKVersion"].str(), ci.sdkVersion);
    std::string joined;
    // The file has an array where the factory has one string, so "Fx" and "Spatial" are joined to
    // "Fx|Spatial" before the comparison.
    for (const auto& s : c["Sub Categories"].arr()) joined += (joined.empty() ? "" : "|") + s.str();
    EXPECT_EQ(joined, ci.subCategories);
    EXPECT_EQ(std::get<long long>(c["Class Flags"].v), ci.classFlags);
    EXPECT_EQ(std::get<long long>(c["Cardinality"].v), ci.cardinality);
    // arr() is also empty for a missing key, so it is the key check above that proves Snapshots is
    // there.
    EXPECT_TRUE(c["Snapshots"].arr().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Bundles, ModuleInfo,
                         ::testing::Values(BundleCase{"Kelvo-Swivet", ARVEXO_KELVO_BUNDLE_PATH},
                                           BundleCase{"arvexo-test", ARVEXO_TEST_BUNDLE_PATH}),
                         [](const auto& info) {
                           // gtest allows only letters, digits and underscores in these names, so
                           // "Kelvo-Swivet" becomes "Kelvo_Swivet".
                           std::string n = info.param.name;
                           for (auto& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// What the issue is about: hosts file the rotator by these, and show this version.
TEST(KelvoClassInfo, DeclaresSpatialEffectVersionAndVendor) {
  Json mi = ReadModuleInfo(ARVEXO_KELVO_BUNDLE_PATH);
  // Stops the test before element 0 is read from an empty list.
  ASSERT_EQ(mi["Classes"].arr().size(), 1u);
  const Json& c = mi["Classes"].arr()[0];
  EXPECT_EQ(c["Name"].str(), "Kelvo Swivet");
  EXPECT_EQ(c["Version"].str(), "1.0.0");
  EXPECT_EQ(c["Vendor"].str(), "Quillfen");
  std::vector<std::string> subs;
  for (const auto& s : c["Sub Categories"].arr()) subs.push_back(s.str());
  // Vectors are compared, so the order counts too: "Fx" has to come first.
  EXPECT_EQ(subs, (std::vector<std::string>{"Fx", "Spatial"}));
}

}  // namespace
}  // namespace arvexo::itest
