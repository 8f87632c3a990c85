#include "core/jce/ZZDJCEPropertyInfo.h"

#include <algorithm>

#include "base/Strings.h"
#include "core/jce/ZZDJceException.h"

namespace zozod {

namespace {

constexpr std::string_view kFieldPrefix = "jcev2_p_";
constexpr std::string_view kExtMarker = "__b0x9i_";

bool isBasicClass(const std::string& name) {
  return name == "NSNumber" || name == "NSString" || name == "NSMutableString" ||
         name == "NSData" || name == "NSMutableData";
}

}  // namespace

ZZDJCEPropertyInfo ZZDJCEPropertyInfo::parse(std::string_view fullName) {
  ZZDJCEPropertyInfo info;
  info.name = std::string(fullName);
  info.isJCE = fullName.starts_with(kFieldPrefix);
  std::string_view cut = fullName;
  if (info.isJCE) {
    if (auto marker = fullName.find(kExtMarker); marker != std::string_view::npos) {
      info.ext = ZZDJCEPair::parseExtString(fullName.substr(marker + kExtMarker.size()));
      cut = fullName.substr(0, marker);
    }
    std::vector<std::string_view> parts;
    for (size_t start = 0;;) {
      size_t end = cut.find('_', start);
      parts.push_back(cut.substr(start, end == std::string_view::npos ? end : end - start));
      if (end == std::string_view::npos) break;
      start = end + 1;
    }
    if (parts.size() < 5) {
      throw JCEBaseObjectException("Invalid JCE ext string: " + std::string(cut));
    }
    info.tag = base::intValue(parts[2]);
    info.required = parts[3] == "r";
    // The short name is everything after the fourth "_".
    size_t shortStart = 0;
    for (int i = 0; i < 4; ++i) shortStart = cut.find('_', shortStart) + 1;
    info.shortName = std::string(cut.substr(shortStart));
  } else {
    info.shortName = info.name;
  }
  info.getter = "jce_" + info.shortName;
  info.setter = "setJce_" + info.shortName;
  return info;
}

ZZDJceFieldTable::ZZDJceFieldTable(std::string_view className, std::vector<ZZDJceFieldDecl> decls)
    : className_(className) {
  for (auto& decl : decls) {
    ZZDJCEPropertyInfo info = ZZDJCEPropertyInfo::parse(decl.fullName);
    if (!info.isJCE || info.shortName != decl.memberName || info.tag < 0 || info.tag > 255) {
      throw JCEBaseObjectException("Invalid JCE ext string: " + std::string(decl.fullName));
    }
    info.accessor = std::move(decl.accessor);
    char code = info.accessor->typeCode();
    if (code == '@') {
      info.type = "@\"" + info.accessor->declaredClass() + "\"";
      info.readDesc = info.ext ? *info.ext : ZZDJceTypeDesc(info.accessor->declaredClass());
      if (!info.accessor->accepts(*info.readDesc)) {
        const auto* name = std::get_if<std::string>(&*info.readDesc);
        info.readMode = (!name || isBasicClass(*name))
                            ? ZZDJCEPropertyInfo::ReadMode::WrongClass
                            : ZZDJCEPropertyInfo::ReadMode::NoUsableDescription;
      }
    } else {
      info.type = std::string(1, code);
    }
    infos_.push_back(std::move(info));
  }
  std::stable_sort(infos_.begin(), infos_.end(),
                   [](const auto& a, const auto& b) { return a.tag < b.tag; });
}

}  // namespace zozod
