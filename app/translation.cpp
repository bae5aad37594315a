#include "app/translation.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>

namespace {

const char kFileName[] = "duz-checker_en";
const char kLanguageOption[] = "lang";

bool startsWithLanguage(const QString& tag, const QLatin1String& language) {
    return tag.compare(language, Qt::CaseInsensitive) == 0 ||
           tag.startsWith(language + QLatin1Char('-'), Qt::CaseInsensitive) ||
           tag.startsWith(language + QLatin1Char('_'), Qt::CaseInsensitive);
}

void describeOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Checks a video-conferencing deployment end to end."));
    parser.addOption(QCommandLineOption(
        QString::fromLatin1(kLanguageOption),
        QStringLiteral("Language of the window: zh (Chinese) or en (English). Without it the "
                       "desktop's locale decides (LANGUAGE, LC_ALL, LC_MESSAGES, LANG)."),
        QStringLiteral("zh|en")));
    parser.addOption(QCommandLineOption(QStringList{QStringLiteral("h"), QStringLiteral("help")},
                                        QStringLiteral("Shows these options.")));
}

}  // namespace

bool Translation::parseArguments(const QStringList& arguments, Choice& choice, bool& showHelp,
                                 QString& error) {
    QCommandLineParser parser;
    describeOptions(parser);
    choice = FromLocale;
    showHelp = false;
    if (!parser.parse(arguments)) {
        error = parser.errorText();
        return false;
    }
    if (!parser.positionalArguments().isEmpty()) {
        error =
            QStringLiteral("Unexpected argument '%1'.").arg(parser.positionalArguments().first());
        return false;
    }
    showHelp = parser.isSet(QStringLiteral("help"));
    if (!parser.isSet(QString::fromLatin1(kLanguageOption)))
        return true;
    const QString value = parser.value(QString::fromLatin1(kLanguageOption));
    if (value == QLatin1String("zh")) {
        choice = ChooseChinese;
    } else if (value == QLatin1String("en")) {
        choice = ChooseEnglish;
    } else {
        error = QStringLiteral("Unknown language '%1' for --lang: use zh or en.").arg(value);
        return false;
    }
    return true;
}

QString Translation::helpText() {
    QCommandLineParser parser;
    describeOptions(parser);
    return parser.helpText();
}

Translation::Language Translation::languageFor(const QStringList& uiLanguages) {
    for (const QString& tag : uiLanguages) {
        if (startsWithLanguage(tag, QLatin1String("zh")))
            return Chinese;
        if (startsWithLanguage(tag, QLatin1String("en")))
            return English;
    }
    return Chinese;
}

QStringList Translation::searchFolders() {
    const QDir program(QCoreApplication::applicationDirPath());
    QStringList folders{program.filePath(QStringLiteral("translations"))};
#ifdef DUZ_INSTALLED_TRANSLATIONS
    // Installed, the program lives in libexec/duz-checker and its translations in share/.
    folders << QDir::cleanPath(program.filePath(QStringLiteral(DUZ_INSTALLED_TRANSLATIONS)));
#endif
    return folders;
}

bool Translation::install(Choice choice, const QStringList& uiLanguages, QString& warning,
                          const QStringList& folders) {
    QCoreApplication::removeTranslator(&translator);
    current = Chinese;
    const Language wanted = choice == ChooseChinese   ? Chinese
                            : choice == ChooseEnglish ? English
                                                      : languageFor(uiLanguages);
    if (wanted == Chinese)
        return true;
    for (const QString& folder : folders) {
        if (translator.load(QString::fromLatin1(kFileName), folder)) {
            QCoreApplication::installTranslator(&translator);
            current = English;
            return true;
        }
    }
    warning = QStringLiteral("No English translation (%1.qm) in %2; the texts stay Chinese.")
                  .arg(QLatin1String(kFileName), folders.join(QStringLiteral(", ")));
    return false;
}
