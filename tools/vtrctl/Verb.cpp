/*
 * Collects the verb factories that static registrars hand in and makes fresh verb objects from
 * them, either all sorted by name or the first one whose name matches.
 */
#include "Verb.h"

namespace {

std::vector<VerbRegistry::Factory>& factories() {
    // Static inside the function, so the list exists by the time a registrar in another source
    // file adds to it, whatever order static objects are initialised in.
    static std::vector<VerbRegistry::Factory> list;
    return list;
}

}  // namespace

void VerbRegistry::add(Factory factory) {
    factories().push_back(std::move(factory));
}

std::vector<std::unique_ptr<Verb>> VerbRegistry::all() {
    std::vector<std::unique_ptr<Verb>> verbs;
    for (const Factory& f : factories())
        verbs.push_back(f());
    std::sort(verbs.begin(), verbs.end(),
              [](const auto& a, const auto& b) { return a->name() < b->name(); });
    return verbs;
}

std::unique_ptr<Verb> VerbRegistry::find(const QString& name) {
    for (const Factory& f : factories()) {
        auto verb = f();
        if (verb->name() == name)
            return verb;
    }
    return nullptr;
}

int Fail(CliContext& ctx, int code, const QString& message) {
    ctx.err << "vtrctl: " << message << "\n";
    ctx.err.flush();
    return code;
}
