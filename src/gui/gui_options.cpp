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
    const QCommandLineOption count(
        QStringLiteral("count"),
        QStringLiteral("With --simulate and --job or --station: attach N simulated devices "
                       "(1 to 64), a slot each in the station."),
        QStringLiteral("N"));
    parser.addOption(count);
    const QCommandLineOption job(
        QStringLiteral("job"),
        QStringLiteral("Run the production job JOB as a station: its firmware (checked by its "
                       "SHA-256), mode and options, confirmed once, then a board started in "
                       "each slot as its device is seated, with a serial number for each board "
                       "from the records store when the job gives them."),
        QStringLiteral("JOB"));
    parser.addOption(job);
    const QCommandLineOption station(
        QStringLiteral("station"),
        QStringLiteral("Run the file as a station: its summary confirmed once, then a Download "
                       "with Verify started in each slot as its device is seated (a job always "
                       "runs so)."));
    parser.addOption(station);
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
    parsed.options.station = parser.isSet(station);
    if (parsed.options.station && parsed.options.jobFile.empty() &&
        parsed.options.arguments.size() != 1) {
        parsed.error = "--station needs one file (or --job)";
        return parsed;
    }
    if (parser.isSet(simulate)) {
        parsed.options.simulateText = FileNameOf(parser.value(simulate));
        parsed.options.simulate =
            sim::ParseSimulateOption(parsed.options.simulateText, &parsed.error);
    }
    if (parser.isSet(count)) {
        bool number = false;
        parsed.options.count = parser.value(count).toInt(&number);
        if (!number || parsed.options.count < 1 || parsed.options.count > 64) {
            parsed.error = "--count takes a number from 1 to 64";
            return parsed;
        }
        if (!parser.isSet(simulate)) {
            parsed.error = "--count needs --simulate";
            return parsed;
        }
        if (parsed.options.jobFile.empty() && !parsed.options.station) {
            parsed.error = "--count gives a station its slots: with --job or --station";
            return parsed;
        }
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
