#include "gui/gui_options.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>

namespace tq::gui {

std::optional<SimulateOption> ParseSimulateOption(const std::string& value, std::string& error) {
    const auto colon = value.find(':');
    const std::string mode = value.substr(0, colon);
    SimulateOption option;
    if (mode == "ext")
        option.mode = ExtDownload;
    else if (mode == "bootloader")
        option.mode = BootLoader;
    else if (mode == "onboard")
        option.mode = OnBoard;
    else {
        error = "--simulate: unknown mode '" + mode + "' (use ext, bootloader or onboard)";
        return std::nullopt;
    }
    if (colon != std::string::npos) {
        option.flashFile = value.substr(colon + 1);
        if (option.flashFile.empty()) {
            error = "--simulate: no file named after '" + mode + ":'";
            return std::nullopt;
        }
    }
    return option;
}

ParsedGuiOptions ParseGuiOptions(const QStringList& arguments) {
    ParsedGuiOptions parsed;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Flash TQ26B41 microcontrollers over USB HID (the operator's window)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Attach one simulated device of MODE (ext, bootloader or onboard), its "
                       "flash loaded from FLASHFILE when given, instead of real devices."),
        QStringLiteral("MODE[:FLASHFILE]"));
    parser.addOption(simulate);
    parser.addPositionalArgument(QStringLiteral("file"),
                                 QStringLiteral("HEX file offered as the default file."),
                                 QStringLiteral("[file]"));
    if (!parser.parse(arguments)) {
        parsed.error = parser.errorText().toStdString();
        return parsed;
    }
    if (parser.isSet(help) || parser.isSet(version)) {
        const QString text = parser.isSet(help)
                                 ? parser.helpText()
                                 : QCoreApplication::applicationName() + QLatin1Char(' ') +
                                       QCoreApplication::applicationVersion() + QLatin1Char('\n');
        std::fputs(text.toLocal8Bit().constData(), stdout);
        parsed.exitNow = true;
        return parsed;
    }
    for (const QString& a : parser.positionalArguments())
        parsed.options.arguments.push_back(QFile::encodeName(a).toStdString());
    if (parser.isSet(simulate)) {
        parsed.options.simulate = ParseSimulateOption(
            QFile::encodeName(parser.value(simulate)).toStdString(), parsed.error);
    }
    return parsed;
}

}  // namespace tq::gui
