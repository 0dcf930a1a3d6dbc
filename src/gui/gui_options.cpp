#include "gui/gui_options.h"

#include <QCommandLineParser>
#include <QFile>
#include <cstdio>

namespace tq::gui {

ParsedGuiOptions ParseGuiOptions(const QStringList& arguments) {
    ParsedGuiOptions parsed;
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Flash TQ26B41 microcontrollers over USB HID (the operator's window)."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption simulate(
        QStringLiteral("simulate"),
        QStringLiteral("Use one simulated device of MODE (ext, bootloader or onboard) instead of "
                       "real devices; its flash is kept in FLASHFILE between runs when given."),
        QStringLiteral("MODE[:FLASHFILE]"));
    parser.addOption(simulate);
    const QCommandLineOption job(
        QStringLiteral("job"),
        QStringLiteral("Run the production job JOB: its firmware (checked by its SHA-256), mode "
                       "and options, fixed for every Download, and a serial number for each "
                       "board from the records store when the job gives them."),
        QStringLiteral("JOB"));
    parser.addOption(job);
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("HEX file offered as the default file (none with --job: the job names "
                       "its firmware)."),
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
        parsed.options.arguments.push_back(FileNameOf(a));
    if (parser.isSet(job)) {
        parsed.options.jobFile = FileNameOf(parser.value(job));
        if (parsed.options.jobFile.empty()) {
            parsed.error = "--job needs a job file";
            return parsed;
        }
        if (!parsed.options.arguments.empty()) {
            parsed.error = "--job takes no file: the job names its firmware";
            return parsed;
        }
    }
    if (parser.isSet(simulate)) {
        parsed.options.simulate =
            sim::ParseSimulateOption(FileNameOf(parser.value(simulate)), &parsed.error);
    }
    return parsed;
}

std::string FileNameOf(const QString& name) {
#ifdef Q_OS_WIN
    return name.toStdString();
#else
    return QFile::encodeName(name).toStdString();
#endif
}

}  // namespace tq::gui
