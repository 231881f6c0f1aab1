#pragma once

#include <QCommandLineParser>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <memory>
#include <vector>

#include "core/Settings.h"
#include "fleet/ExitCode.h"

// What a verb gets to work with.
struct CliContext {
    QTextStream& out;
    QTextStream& err;
    InstallationSettings settings;
};

// One verb of the command line ("vtrctl show FILE"). Each verb is a small class in a file of its
// own, registered with VTR_REGISTER_VERB.
class Verb {
  public:
    virtual ~Verb() = default;
    virtual QString name() const = 0;
    // One line for the list of verbs.
    virtual QString summary() const = 0;
    // The arguments after the verb, as shown in "Usage: vtrctl VERB ...".
    virtual QString synopsis() const = 0;
    // Declares the verb's options and positional arguments.
    virtual void declare(QCommandLineParser& parser) const = 0;
    // Runs with parsed arguments; returns the exit code. Messages go to ctx.err prefixed with
    // "vtrctl: ".
    virtual int run(CliContext& ctx, const QCommandLineParser& parser) = 0;
};

class VerbRegistry {
  public:
    using Factory = std::function<std::unique_ptr<Verb>()>;
    static void add(Factory factory);
    static std::vector<std::unique_ptr<Verb>> all();
    static std::unique_ptr<Verb> find(const QString& name);
};

struct VerbRegistrar {
    explicit VerbRegistrar(VerbRegistry::Factory factory) { VerbRegistry::add(std::move(factory)); }
};

#define VTR_REGISTER_VERB(Class) \
    static const VerbRegistrar registered##Class([] { return std::make_unique<Class>(); })

// Prints "vtrctl: message" on stderr and returns `code`.
int Fail(CliContext& ctx, int code, const QString& message);
