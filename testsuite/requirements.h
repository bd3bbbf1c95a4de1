// What a test needs of the machine beyond the build: root, a program, a locale, a
// time zone, the FUSE device. Each `missing_...` check returns why the test cannot
// run here (with the package that brings what is missing), or "" when it can; the
// REQUIRE_ macros skip the test with that reason. Use them first in a test body (or
// in a fixture's SetUp). Every skip, from these or from a plain GTEST_SKIP, is
// written to the skip log when DQ_SKIP_LOG names a directory (ctest sets it), and
// `make check` ends with a summary of the reasons.
//
// A reason reads "cause: detail" or "cause"; the summary counts tests by cause, so
// keep the cause the same for the same lack ("not run as root: changes owners" and
// "not run as root: mounts a loop image" are both counted under "not run as root").
#pragma once

#include <gtest/gtest.h>
#include <string>

// "not run as root: <why>" unless the effective user is root.
std::string missing_root(const std::string &why);
// "<tool> not installed (apt-get install <package>)" unless `tool` is an executable
// found by tool_path.
std::string missing_tool(const std::string &tool, const std::string &package);
// Unless the locale `name` (such as "C.UTF-8") can be loaded.
std::string missing_locale(const std::string &name);
// Unless the time zone `zone` (such as "America/New_York") is in the zone database.
std::string missing_zone(const std::string &zone);
// Unless /dev/fuse can be opened and fusermount3 is installed.
std::string missing_fuse();

// The full path of `tool` (an executable on PATH, or else in /usr/sbin, /sbin,
// /usr/bin or /bin), `tool` itself when it holds a slash and is executable, or ""
// when there is none.
std::string tool_path(const std::string &tool);

#define DQ_SKIP_IF_MISSING(check)                                                                  \
    if (const std::string dq_missing_ = (check); !dq_missing_.empty())                             \
    GTEST_SKIP() << dq_missing_

#define REQUIRE_ROOT(why) DQ_SKIP_IF_MISSING(missing_root(why))
#define REQUIRE_TOOL(tool, package) DQ_SKIP_IF_MISSING(missing_tool(tool, package))
#define REQUIRE_LOCALE(name) DQ_SKIP_IF_MISSING(missing_locale(name))
#define REQUIRE_ZONE(zone) DQ_SKIP_IF_MISSING(missing_zone(zone))
#define REQUIRE_FUSE() DQ_SKIP_IF_MISSING(missing_fuse())
