#pragma once
// The suites of tq_tests_gui register themselves by class name; `tq_tests_gui Suite [QtTest
// arguments]` runs one, `tq_tests_gui` runs them all.

#include <QObject>
#include <functional>
#include <memory>

namespace tq::gui::test {

using SuiteFactory = std::function<std::unique_ptr<QObject>()>;
bool RegisterSuite(const char* name, SuiteFactory factory);

}  // namespace tq::gui::test

#define TQ_GUI_TEST_SUITE(Class)           \
    static const bool kRegistered##Class = \
        ::tq::gui::test::RegisterSuite(#Class, [] { return std::make_unique<Class>(); })
