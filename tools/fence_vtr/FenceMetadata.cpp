/*
 * Writes the agent's self-description as one XML document: the introductory texts, then a list of
 * parameters and a list of actions, each made by walking its table in order. A parameter with an
 * alias yields two neighbouring entries through writeParameter, whose last argument tells the
 * older key from the current one. The writer keeps a stack of open elements, so each
 * writeStartElement needs its writeEndElement before the next sibling begins.
 */
#include "FenceMetadata.h"

#include <QXmlStreamWriter>

#include "FenceParameters.h"
#include "FenceRequest.h"

namespace {

constexpr const char* kShortDescription = "Fence agent for Voltaro network power bars";
constexpr const char* kLongDescription =
    "fence_vtr switches outlets of a Voltaro network power bar over the bar's own protocol "
    "(TCP, AES-encrypted requests). Reboot turns the outlets off, waits until the bar reports "
    "them off, turns them on and waits until the bar reports them on. An outlet is given by its "
    "number or its name; a node with several power supplies by several outlets (plug=3,4), all "
    "switched together. The password is best given on standard input or by a password script.";
// The schema asks for the vendor's address; no public one is known for these bars, so this is a
// reserved example name until there is.
constexpr const char* kVendorUrl = "https://www.voltaro.example/";

// Builds the option as it is typed: "-n, --plug=[outlet]" for plug, and
// "--power-timeout=[seconds]" for power_timeout, whose short letter is 0.
QString getoptText(const FenceParameter& p) {
    QString text;
    if (p.shortOption)
        text = QStringLiteral("-%1, ").arg(QLatin1Char(p.shortOption));
    text += QStringLiteral("--%1").arg(QLatin1String(p.longOption));
    if (p.takesValue())
        text += QStringLiteral("=[%1]").arg(QString::fromLatin1(p.valueName).toLower());
    return text;
}

// An alias entry differs from its main entry only in the name and the attributes set first. So
// "port" has required 0 and deprecated 1 yet shows the getopt text of --plug, while "plug" has
// required 1 and obsoletes "port".
void writeParameter(QXmlStreamWriter& xml, const FenceParameter& p, const QString& name,
                    bool deprecated) {
    xml.writeStartElement(QStringLiteral("parameter"));
    xml.writeAttribute(QStringLiteral("name"), name);
    xml.writeAttribute(QStringLiteral("unique"), QStringLiteral("0"));
    // Were the alias marked required too, a request would seem to need both keys for one value.
    xml.writeAttribute(QStringLiteral("required"),
                       p.required && !deprecated ? QStringLiteral("1") : QStringLiteral("0"));
    if (deprecated)
        xml.writeAttribute(QStringLiteral("deprecated"), QStringLiteral("1"));
    else if (p.alias)
        xml.writeAttribute(QStringLiteral("obsoletes"), QString::fromLatin1(p.alias));
    // Attributes go to the element written last, so they must follow its writeEmptyElement before
    // anything else is written.
    xml.writeEmptyElement(QStringLiteral("getopt"));
    xml.writeAttribute(QStringLiteral("mixed"), getoptText(p));
    xml.writeEmptyElement(QStringLiteral("content"));
    xml.writeAttribute(QStringLiteral("type"), QString::fromLatin1(p.contentType));
    // A null default leaves the attribute out, as for ipport, whose description places its default
    // in the installation settings.
    if (p.defaultValue)
        xml.writeAttribute(QStringLiteral("default"), QString::fromLatin1(p.defaultValue));
    xml.writeStartElement(QStringLiteral("shortdesc"));
    xml.writeAttribute(QStringLiteral("lang"), QStringLiteral("en"));
    xml.writeCharacters(QString::fromLatin1(p.description));
    xml.writeEndElement();
    xml.writeEndElement();
}

}  // namespace

QByteArray FenceMetadataXml() {
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.setAutoFormatting(true);
    xml.setAutoFormattingIndent(2);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("resource-agent"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("fence_vtr"));
    xml.writeAttribute(QStringLiteral("shortdesc"), QString::fromLatin1(kShortDescription));
    xml.writeTextElement(QStringLiteral("longdesc"), QString::fromLatin1(kLongDescription));
    xml.writeTextElement(QStringLiteral("vendor-url"), QString::fromLatin1(kVendorUrl));

    xml.writeStartElement(QStringLiteral("parameters"));
    for (const FenceParameter& p : FenceParameterTable()) {
        writeParameter(xml, p, QString::fromLatin1(p.name), false);
        // The older key stays listed so that managers which pass it find it.
        if (p.alias)
            writeParameter(xml, p, QString::fromLatin1(p.alias), true);
    }
    xml.writeEndElement();

    xml.writeStartElement(QStringLiteral("actions"));
    for (const FenceActionName& a : FenceActionNames()) {
        // Names not marked as listed stay out of the XML.
        if (!a.listed)
            continue;
        xml.writeEmptyElement(QStringLiteral("action"));
        xml.writeAttribute(QStringLiteral("name"), QString::fromLatin1(a.name));
        // Turning a node on is not done on the manager's own initiative.
        if (a.action == FenceAction::On)
            xml.writeAttribute(QStringLiteral("automatic"), QStringLiteral("0"));
    }
    xml.writeEndElement();

    xml.writeEndElement();
    xml.writeEndDocument();
    return bytes;
}
