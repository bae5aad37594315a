#pragma once

#include <QString>
#include <QStringList>

#include <vector>

class CheckOptions;

// One option of duz-check, the one place that knows it: its names on the command line and in the
// exporter's file, how one value is read into CheckOptions and written back for a child's
// command line, and its help lines.
struct CheckOption {
    enum class Kind { Value, Repeated, Switch };
    // Where it applies: a check of its own, the exporter, or both.
    enum class Scope { Check, Exporter, Any };

    const char* name;       // without dashes
    const char* shortName;  // nullptr: none
    const char* yamlKey;    // the exporter's module key; nullptr: not a module setting
    Kind kind;
    Scope scope;
    const char* valueName;  // in the help text; nullptr for a switch
    const char* help;       // the help text after the names, lines split at '\n'
    bool path;              // a file: made absolute where it is read
    bool secret;            // a value that is not repeated in an error (a URL may hold a login)
    // Takes one value (a switch: an empty one); empty when taken, else kInvalid or why not.
    QString (*take)(CheckOptions& options, const QString& value);
    // The values that give the option's setting to another command line; none: not set. A
    // switch that is set gives one empty value. nullptr: never given to a child.
    QStringList (*give)(const CheckOptions& options);
    const char* heading;  // a line of the help text before this option; nullptr: none
};

class OptionTable {
public:
    // What take() answers for a value that is simply not valid.
    static const QString kInvalid;

    static const std::vector<CheckOption>& all();
    // By its long or short name; nullptr when there is none.
    static const CheckOption* find(const QString& name);
    // The options an exporter module's key sets: one, or for "ports" the plan and the list.
    static std::vector<const CheckOption*> byYamlKey(const QString& key);
    // "--name" (or "-n" for a short name).
    static QString dashed(const QString& name);
    // The option's name where a person reads it: "--name", or in the exporter's file its key.
    static QString spelled(const char* name, bool configFile);
    static QString helpText();
    // The command line that gives `options` to another run of the program, in the table's
    // order: every option whose setting differs from none.
    static QStringList arguments(const CheckOptions& options);
};
