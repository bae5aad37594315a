#include "check/exporterconfig.h"

#include "check/optiontable.h"

#include <QDir>
#include <QFileInfo>

#include <yaml-cpp/yaml.h>

#include <string>

namespace {

const int kMaxConcurrentChecks = 64;
const qint64 kMaxConfigBytes = 1 << 20;

QString text(const YAML::Node& node) {
    return QString::fromStdString(node.as<std::string>());
}

bool takeInteger(const YAML::Node& node, int low, int high, int& value) {
    int parsed = 0;
    if (!node.IsScalar() || !YAML::convert<int>::decode(node, parsed) || parsed < low ||
        parsed > high)
        return false;
    value = parsed;
    return true;
}

bool takeStringList(const YAML::Node& node, QStringList& values) {
    if (!node.IsSequence())
        return false;
    for (const YAML::Node& item : node) {
        if (!item.IsScalar())
            return false;
        values << text(item).trimmed();
    }
    return true;
}

// The values a key's node gives its option: a scalar, a list of them, or for labels a mapping
// of names to values; a switch gives one empty value when true. False when the node has a shape
// the option does not take.
bool valuesOf(const CheckOption& option, const YAML::Node& node, const QString& folder,
              QStringList& values) {
    if (option.kind == CheckOption::Kind::Switch) {
        bool on = false;
        if (!node.IsScalar() || !YAML::convert<bool>::decode(node, on))
            return false;
        if (on)
            values << QString();
        return true;
    }
    if (node.IsMap() && option.kind == CheckOption::Kind::Repeated) {
        for (const auto& entry : node) {
            if (!entry.second.IsScalar())
                return false;
            values << text(entry.first) + QLatin1Char('=') + text(entry.second);
        }
        return true;
    }
    if (node.IsScalar())
        values << text(node);
    else if (option.kind != CheckOption::Kind::Repeated || !takeStringList(node, values))
        return false;
    // A file is named relative to the configuration file's folder.
    if (option.path)
        for (QString& value : values)
            if (!value.isEmpty())
                value = QDir(folder).absoluteFilePath(value);
    return true;
}

// The option a key sets with this node: of two ("ports"), the list takes a sequence.
const CheckOption* optionFor(const QString& key, const YAML::Node& node) {
    const std::vector<const CheckOption*> options = OptionTable::byYamlKey(key);
    for (const CheckOption* option : options)
        if (options.size() == 1 ||
            node.IsSequence() == (option->kind == CheckOption::Kind::Repeated))
            return option;
    return nullptr;
}

// One key of a module; an empty answer when it is taken, else why not.
QString takeModuleKey(const QString& key, const YAML::Node& node, const QString& folder,
                      ExporterModule& module) {
    QString unknown = QStringLiteral("invalid or unknown key %1").arg(key);
    if (key == QLatin1String("targets"))
        return takeStringList(node, module.targets) ? QString() : unknown;
    const CheckOption* option = optionFor(key, node);
    QStringList values;
    if (!option || !valuesOf(*option, node, folder, values))
        return unknown;
    for (const QString& value : values) {
        const QString why = option->take(module.options, value);
        if (why == OptionTable::kInvalid)
            return unknown;
        if (!why.isEmpty())
            return QStringLiteral("%1: %2").arg(key, why);
    }
    return QString();
}

bool takeModule(const QString& name, const YAML::Node& node, const QString& folder,
                ExporterModule& module, QString& error) {
    module.name = name;
    if (!node.IsMap()) {
        error = QStringLiteral("module %1 is not a mapping").arg(name);
        return false;
    }
    for (const auto& entry : node) {
        const QString why = takeModuleKey(text(entry.first), entry.second, folder, module);
        if (!why.isEmpty()) {
            error = QStringLiteral("module %1: %2").arg(name, why);
            return false;
        }
    }
    if (module.targets.isEmpty()) {
        error = QStringLiteral("module %1 needs credential_file and targets").arg(name);
        return false;
    }
    QString why;
    if (!module.options.checkModule(why)) {
        error = QStringLiteral("module %1: %2").arg(name, why);
        return false;
    }
    return true;
}

}  // namespace

bool ExporterConfig::load(const QString& path, QString& error) {
    const QFileInfo info(path);
    if (!info.isFile() || info.size() > kMaxConfigBytes) {
        error = QStringLiteral("%1 is not a regular file of at most 1 MB").arg(path);
        return false;
    }
    // yaml-cpp reports by exceptions; none leaves this function.
    try {
        const YAML::Node root = YAML::LoadFile(path.toStdString());
        if (!root.IsMap() || !root["modules"] || !root["modules"].IsMap()) {
            error = QStringLiteral("%1 has no modules: mapping").arg(path);
            return false;
        }
        for (const auto& entry : root) {
            const QString key = text(entry.first);
            if (key == QLatin1String("max_concurrent_checks")) {
                if (!takeInteger(entry.second, 1, kMaxConcurrentChecks, maxConcurrentChecks)) {
                    error = QStringLiteral("max_concurrent_checks must be 1 to %1")
                                .arg(kMaxConcurrentChecks);
                    return false;
                }
            } else if (key != QLatin1String("modules")) {
                error = QStringLiteral("%1: unknown key %2").arg(path, key);
                return false;
            }
        }
        for (const auto& entry : root["modules"]) {
            ExporterModule module;
            if (!takeModule(text(entry.first), entry.second, info.absolutePath(), module, error))
                return false;
            modules.insert(module.name, module);
        }
    } catch (const YAML::Exception& e) {
        error = QStringLiteral("%1 is not valid YAML: %2").arg(path, QString::fromUtf8(e.what()));
        return false;
    }
    if (modules.isEmpty()) {
        error = QStringLiteral("%1 defines no module").arg(path);
        return false;
    }
    return true;
}
