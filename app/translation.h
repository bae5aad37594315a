#pragma once

#include <QString>
#include <QStringList>
#include <QTranslator>

// The language of the window. The program is written in Chinese: its Chinese texts are the
// source of every translation and show wherever no translation is chosen. English comes from
// "duz-checker_en.qm", looked for in the run folder's translations/ and in the installed one.
class Translation {
public:
    enum Language { Chinese, English };
    // What the operator asked for: the desktop's locale, or a language named by --lang.
    enum Choice { FromLocale, ChooseChinese, ChooseEnglish };

    // Reads "--lang zh|en" (or "--lang=…") from the program's arguments; any other argument or
    // value gives false and a message naming it. showHelp is set for -h or --help.
    static bool parseArguments(const QStringList& arguments, Choice& choice, bool& showHelp,
                               QString& error);
    static QString helpText();

    // The language for a desktop's preferred languages, most wanted first (as
    // QLocale::uiLanguages() gives them): the first Chinese or English one decides; a desktop
    // asking for neither keeps the Chinese texts.
    static Language languageFor(const QStringList& uiLanguages);

    // Folders the translation is looked for in, first match wins.
    static QStringList searchFolders();

    // Installs the translation the choice leads to into the application object, looking for it
    // in `folders`. False, with a message that names the folders, when English was wanted but its
    // translation cannot be loaded; the texts then stay Chinese.
    bool install(Choice choice, const QStringList& uiLanguages, QString& warning,
                 const QStringList& folders = searchFolders());

    Language language() const { return current; }

private:
    QTranslator translator;
    Language current = Chinese;
};
