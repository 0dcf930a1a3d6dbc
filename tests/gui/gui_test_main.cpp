#include "gui_test_main.h"

#include <QApplication>
#include <QStyleFactory>
#include <QTemporaryDir>
#include <QtTest>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace tq::gui::test {
namespace {

// A function-local static exists at the first registration, whatever order the test files are
// initialised in.
std::map<std::string, SuiteFactory>& Suites() {
    static std::map<std::string, SuiteFactory> suites;
    return suites;
}

}  // namespace

bool RegisterSuite(const char* name, SuiteFactory factory) {
    Suites()[name] = std::move(factory);
    return true;
}

}  // namespace tq::gui::test

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // EXT-Download keeps a backup of every calibration block it reads: into a folder of the
    // run's own, never into the real home.
    QTemporaryDir stateHome;
    if (stateHome.isValid()) qputenv("XDG_STATE_HOME", stateHome.path().toUtf8());
#ifdef Q_OS_WIN
    // There the state's folder is the local application data's.
    if (stateHome.isValid()) qputenv("LOCALAPPDATA", stateHome.path().toUtf8());
#endif
    // Qt's own settings (the open dialog's history and last folder) of the run alone: a
    // history left by an earlier run, naming a folder since removed, must not change what
    // the dialog shows.
    QTemporaryDir configHome;
    if (configHome.isValid()) qputenv("XDG_CONFIG_HOME", configHome.path().toUtf8());
#ifdef Q_OS_WIN
    // The tests fill in Qt's own open dialog: the system's is no widget of theirs.
    QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
#endif
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tq26b41-flash"));
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    auto& suites = tq::gui::test::Suites();

    if (argc > 1 && argv[1][0] != '-') {
        auto it = suites.find(argv[1]);
        if (it == suites.end()) {
            std::fprintf(stderr, "no suite %s; suites:", argv[1]);
            for (const auto& s : suites) std::fprintf(stderr, " %s", s.first.c_str());
            std::fprintf(stderr, "\n");
            return 2;
        }
        std::vector<char*> args{argv[0]};
        for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
        auto suite = it->second();
        return QTest::qExec(suite.get(), static_cast<int>(args.size()), args.data());
    }
    int failures = 0;
    for (const auto& [name, make] : suites) {
        auto suite = make();
        failures += QTest::qExec(suite.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
