// Parameterised cases carry a `name`; tests go by it in the test list, and
// each case type's PrintTo prints it in failure messages instead of bytes.
#ifndef TILTBAT_CASE_NAMES_H
#define TILTBAT_CASE_NAMES_H

#include <string>

struct ByName {
  template <typename Info>
  std::string operator()(const Info &info) const {
    return info.param.name;
  }
};

#endif
