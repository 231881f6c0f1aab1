/*
 * Plays the device behind decoded requests: handle() passes a request to control(), get() or set()
 * by its command and returns the bytes to send. Outlet states live in outlets_ and move on through
 * one timer each, so they need a running event loop; everything configurable lives in image_,
 * which get() reads and set() writes. Control needs a known user and is limited by outlet, while
 * get and set need an admin. An upload spans several requests: the accepted Header stays in the
 * SimSession, and later sections take their counts and, if need be, their credentials from it.
 */
#include "sim/DeviceModel.h"

#include <QStringList>
#include <QTimer>
#include <cstring>

#include "config/ImageLayout.h"

namespace {

using Protocol::DecodedRequest;

// Caps the Header's user count wherever users are walked or the count is stored, as that byte
// could name more slots than there are.
constexpr int kUserSlots = 16;
constexpr int kGroupSlots = 8;
constexpr quint8 kRoleAdmin = 1;
constexpr quint8 kRefusedStatus = 1;

// Outlet state codes of the status reply.
constexpr quint8 kStateOff = 0;
constexpr quint8 kStateOn = 1;
constexpr quint8 kStatePendOn = 4;
constexpr quint8 kStatePendCycle = 5;

// Bit 0 stands for outlet 1, so 0x05 gives "1,3" and 0 gives "none".
QString outletList(quint8 mask) {
    QStringList outlets;
    for (int k = 1; k <= Protocol::kOutletCount; ++k) {
        if ((mask >> (k - 1)) & 1)
            outlets << QString::number(k);
    }
    return outlets.isEmpty() ? QStringLiteral("none") : outlets.join(QLatin1Char(','));
}

QString actionName(quint8 action) {
    switch (action) {
        case Protocol::kActionOn:
            return QStringLiteral("on");
        case Protocol::kActionOff:
            return QStringLiteral("off");
        case Protocol::kActionCycle:
            return QStringLiteral("cycle");
        default:
            return QStringLiteral("query");
    }
}

// The device counts a timed event's outlets from 0 where the program counts from 1 (a download
// adds the one back). The image keeps the program's value, so a download sends it one lower;
// 7 goes out as 6 and 0 as 255. The program's 255 has no such value and goes out unchanged.
quint8 applyToOnDevice(quint8 shown) {
    if (shown == 0)
        return 255;
    if (shown <= 7)
        return static_cast<quint8>(shown - 1);
    // 8 to 255 pass as they are, so a shown 0 and a shown 255 both go out as 255.
    return shown;
}

}  // namespace

DeviceModel::DeviceModel(const SimDeviceConfig& config, QObject* parent)
    : QObject(parent),
      image_(config.image),
      identity_(config.identity),
      presentMask_(config.presentOutlets),
      fixedCurrentA_(config.currentA),
      fixedCurrentB_(config.currentB),
      loadPerOutlet_(config.loadPerOutlet),
      secondMs_(config.secondMs),
      refuseCredentials_(config.faults.refuseCredentials) {
    // Outlets begin settled, on or off, with no phase running: outletsOn 0x03 starts outlets 1 and
    // 2 as on and the rest as off.
    for (int k = 1; k <= Protocol::kOutletCount; ++k) {
        Outlet& outlet = outlets_[index(k)];
        outlet.state = ((config.outletsOn >> (k - 1)) & 1) ? kStateOn : kStateOff;
        outlet.timer = new QTimer(this);
        outlet.timer->setSingleShot(true);
        // The timer belongs to this object and k is copied into the lambda, so one handler serves
        // all outlets and knows which one fired.
        connect(outlet.timer, &QTimer::timeout, this, [this, k] { phaseEnded(k); });
    }
}

DeviceModel::~DeviceModel() = default;

size_t DeviceModel::index(int k) {
    // Outlets count from 1 and the array from 0. The check is made on the int, before the cast
    // would turn -1 into a huge index.
    CheckRecordIndex("outlet", k - 1, Protocol::kOutletCount);
    return static_cast<size_t>(k - 1);
}

std::optional<int> DeviceModel::ExpectedRequestSize(char command, int actionOrSection) {
    switch (command) {
        case Protocol::kCommandControl:
            // Only on, off and cycle carry outlet data after the header; any other control action
            // is a bare status query.
            return actionOrSection >= Protocol::kActionOn &&
                           actionOrSection <= Protocol::kActionCycle
                       ? Protocol::kOutletCommandSize
                       : Protocol::kHeaderSize;
        case Protocol::kCommandGet:
            return Protocol::kHeaderSize;
        case Protocol::kCommandSet:
            if (actionOrSection == kHeaderSection || actionOrSection == kRebootSection)
                return Protocol::kRebootRequestSize;
            // Users are uploaded one record at a time, so this case must come before the one that
            // expects a whole section.
            if (actionOrSection == kUsersSection)
                return Protocol::kHeaderSize + Section(kUsersSection).recordSize;
            if (actionOrSection > kHeaderSection && actionOrSection <= kLastSection)
                return Protocol::kHeaderSize + Section(actionOrSection).length;
            return std::nullopt;
        default:
            return std::nullopt;
    }
}

// ---- Users ---------------------------------------------------------------------------------

int DeviceModel::userCount() const {
    return std::min<int>(image_.header().userCount(), kUserSlots);
}

std::optional<int> DeviceModel::findUser(const QString& name, const QString& password) const {
    // An empty name is refused before the search, or it could match a slot whose name and password
    // are blank.
    if (refuseCredentials_ || name.isEmpty())
        return std::nullopt;
    for (int s = 0; s < userCount(); ++s) {
        const auto user = image_.user(s);
        if (user.name() == name && user.password() == password)
            return s;
    }
    return std::nullopt;
}

bool DeviceModel::isAdmin(int slot) const {
    return image_.user(slot).role() == kRoleAdmin;
}

// Joins the user's own mask with those of its groups: an own mask of 0x01 and a group mask of 0x0C
// give 0x0D, outlets 1, 3 and 4. Bit g of groupMask stands for group record g, counted from 0.
quint8 DeviceModel::allowedOutlets(int slot) const {
    if (isAdmin(slot))
        return 0xFF;
    const auto user = image_.user(slot);
    quint8 allowed = user.outletMask();
    const int groups = std::min<int>(image_.header().groupCount(), kGroupSlots);
    for (int g = 0; g < groups; ++g) {
        if ((user.groupMask() >> g) & 1)
            allowed |= image_.group(g).outletMask();
    }
    return allowed;
}

quint16 DeviceModel::authorise(const DecodedRequest& request, const SimSession* session) const {
    // The users now in the image decide first. The session is consulted only when they hold no
    // match, so a user who is found but is no longer an admin is refused even in the middle of an
    // upload.
    std::optional<int> slot = findUser(request.userName, request.password);
    if (slot)
        return isAdmin(*slot) ? Protocol::kResultAccepted : Protocol::kResultNoRights;
    // An upload that began with an accepted Header goes on with the credentials it began with.
    if (session && session->acceptedHeader && !refuseCredentials_ &&
        session->userName == request.userName && session->password == request.password)
        return Protocol::kResultAccepted;
    return Protocol::kResultBadCredentials;
}

// ---- Outlets -------------------------------------------------------------------------------

void DeviceModel::setState(int k, quint8 code) {
    Outlet& outlet = outlets_[index(k)];
    // Without the stop, a phase still running would end later and overwrite the state set here.
    outlet.timer->stop();
    outlet.state = code;
}

bool DeviceModel::poweredOn(int k) const {
    const quint8 s = state(k);
    return s == kStateOn || s == 3;  // "On" and "Cycle" are shown as powered
}

bool DeviceModel::hasInputB() const {
    return image_.header().inputCount() >= 2;
}

// A fixed current wins over the computed one. With two inputs, A feeds outlets 1 to 4 and B the
// rest: at 0.5 per outlet with 1, 2 and 5 on, A reads 1.0 and B 0.5; with a single input A carries
// all three, 1.5.
float DeviceModel::currentA() const {
    if (fixedCurrentA_)
        return *fixedCurrentA_;
    const int last = hasInputB() ? 4 : Protocol::kOutletCount;
    float amps = 0.0f;
    for (int k = 1; k <= last; ++k) {
        if (present(k) && poweredOn(k))
            amps += loadPerOutlet_;
    }
    return amps;
}

float DeviceModel::currentB() const {
    // Tested before the fixed value, so a configured current for B has no effect on a device with
    // one input.
    if (!hasInputB())
        return Protocol::kNoInputBCurrent;
    if (fixedCurrentB_)
        return *fixedCurrentB_;
    float amps = 0.0f;
    for (int k = 5; k <= Protocol::kOutletCount; ++k) {
        if (present(k) && poweredOn(k))
            amps += loadPerOutlet_;
    }
    return amps;
}

// Built afresh from the outlets and the image at each call, so an uploaded name or delay shows in
// the next reply.
Protocol::StatusReply DeviceModel::status() const {
    Protocol::StatusReply reply;
    reply.result = 0;
    for (int k = 1; k <= Protocol::kOutletCount; ++k) {
        const size_t i = index(k);
        reply.state[i] = outlets_[i].state;
        reply.present[i] = present(k) ? 1 : 0;
        reply.outletNames[i] = image_.outlet(k).name();
    }
    reply.currentA = currentA();
    reply.currentB = currentB();
    reply.delaySeconds = image_.device().delayTime();
    reply.cycleSeconds = image_.device().cycleTime();
    reply.deviceName = image_.device().name();
    reply.identity = identity_;
    return reply;
}

void DeviceModel::startPhase(int k, quint8 state, int ms) {
    Outlet& outlet = outlets_[index(k)];
    outlet.state = state;
    // Starting a timer that already runs restarts it, so a new phase replaces the one in progress.
    outlet.timer->start(ms);
}

void DeviceModel::turnOn(int k, int delayMs) {
    // The branch without delay goes through setState() for its stop: the outlet may still have a
    // cycle's timer running.
    if (delayMs > 0)
        startPhase(k, kStatePendOn, delayMs);
    else
        setState(k, kStateOn);
}

// A cycle's off phase ("Pend Cycle") is followed by the On phase.
void DeviceModel::phaseEnded(int k) {
    Outlet& outlet = outlets_[index(k)];
    // With a cycle time of 10 s, a delay of 5 s and secondMs_ at 1000, the first timeout comes
    // after 10,000 ms and starts "Pend On", and the second comes 5,000 ms later and ends here as
    // on.
    if (outlet.state == kStatePendCycle)
        turnOn(k, outlet.delayMs);
    else
        outlet.state = kStateOn;
}

// On: "Pend On" for the delay time, then on. Off: at once. Cycle: off as "Pend Cycle" for the
// cycle time, then as On. A phase of zero seconds is skipped.
QString DeviceModel::switchOutlets(quint8 action, quint8 mask, int delaySeconds, int cycleSeconds) {
    // secondMs_ is the length of a device second in real milliseconds: at 10, a delay of 5 seconds
    // lasts 50 ms.
    const int delayMs = delaySeconds * secondMs_;
    const int cycleMs = cycleSeconds * secondMs_;
    for (int k = 1; k <= Protocol::kOutletCount; ++k) {
        if (!((mask >> (k - 1)) & 1))
            continue;
        Outlet& outlet = outlets_[index(k)];
        switch (action) {
            case Protocol::kActionOn:
                // An outlet that is on stays as it is. One in "Pend On" begins its delay again,
                // and one in "Pend Cycle" drops the rest of its off phase.
                if (outlet.state != kStateOn)
                    turnOn(k, delayMs);
                break;
            case Protocol::kActionOff:
                setState(k, kStateOff);
                break;
            case Protocol::kActionCycle:
                // Kept in the outlet because the off phase ends in a timer call, long after this
                // request's delay is gone.
                outlet.delayMs = delayMs;
                if (cycleMs > 0)
                    startPhase(k, kStatePendCycle, cycleMs);
                else
                    turnOn(k, delayMs);
                break;
            default:
                break;
        }
    }
    return QStringLiteral("outlets %1 %2").arg(outletList(mask), actionName(action));
}

SimAnswer DeviceModel::control(const DecodedRequest& request, RequestLogEntry& entry) {
    SimAnswer answer;
    // Looks the user up directly instead of through authorise(), which would turn away everyone
    // but admins; a plain user may query and may switch its own outlets.
    const std::optional<int> slot = findUser(request.userName, request.password);
    if (!slot) {
        Protocol::StatusReply refused;
        refused.result = kRefusedStatus;
        answer.reply = Protocol::EncodeStatusReply(refused);
        entry.outcome = RequestLogEntry::Outcome::BadCredentials;
        return answer;
    }
    const quint8 action = request.actionOrSection;
    if (action >= Protocol::kActionOn && action <= Protocol::kActionCycle) {
        const quint8 asked = request.maskOrIndex;
        // Outlets the user may not switch or the device does not have are dropped, and the rest
        // are still switched. Asked 0x0F with 0x03 allowed and all present, outlets 1 and 2 switch
        // and the log names 3 and 4 as not allowed. Absent outlets are not named there.
        const quint8 allowed = static_cast<quint8>(asked & allowedOutlets(*slot) & presentMask_);
        entry.detail =
            switchOutlets(action, allowed, request.delaySeconds(), request.cycleSeconds());
        if (allowed != (asked & presentMask_))
            entry.detail +=
                QStringLiteral(" (not allowed: %1)")
                    .arg(outletList(static_cast<quint8>(asked & presentMask_ & ~allowed)));
    } else {
        entry.detail = actionName(action);
    }
    // Taken after the switching, so the reply already shows the new states. Outlets left out for
    // lack of rights do not change its result code; only the log tells of them.
    answer.reply = Protocol::EncodeStatusReply(status());
    return answer;
}

// ---- Sections ------------------------------------------------------------------------------

quint16 DeviceModel::checkHeader(const QByteArray& header) const {
    // Compares just the fields that describe the hardware. User and group counts may differ, since
    // an upload is what changes them.
    const QByteArray own = image_.section(kHeaderSection);
    const auto same = [&](const FieldDef& f) {
        // Field offsets count from the start of the image, while both byte arrays begin at the
        // Header: a field at 12 in a section that starts at 10 is found at 2.
        const int at = f.offset - Section(kHeaderSection).offset;
        return header.mid(at, f.size) == own.mid(at, f.size);
    };
    return same(HeaderFields::currentRating) && same(HeaderFields::inputCount) &&
                   same(HeaderFields::modemFitted)
               ? Protocol::kResultAccepted
               : Protocol::kResultTypeMismatch;
}

std::optional<QByteArray> DeviceModel::download(int section, int index) const {
    if (section < kFirstSection || section > kLastSection)
        return std::nullopt;
    const SectionDef& def = Section(section);
    // Sections without records are sent whole, and the index asked for is ignored.
    if (!def.repeated()) {
        if (section != kTimeSection)
            return image_.section(section);
        // The device counts the clock's year from 1900.
        ConfigImage copy = image_;
        // A year of 2024 goes out as 124. The change is made in the copy, so the image keeps the
        // full year.
        copy.time().setYear(static_cast<quint16>(copy.time().year() - 1900));
        return copy.section(section);
    }
    // Outlets are counted from 1 on the wire, every other record from 0.
    const int slot = section == kOutletsSection ? index - 1 : index;
    // Outlet index 0 becomes slot -1 and is refused here, like a slot past the end.
    if (slot < 0 || slot >= def.recordCount)
        return std::nullopt;
    if (section != kTimedEventsSection)
        return image_.record(section, slot);
    ConfigImage copy = image_;
    auto event = copy.timedEvent(slot);
    event.setApplyTo(applyToOnDevice(event.applyTo()));
    return copy.record(section, slot);
}

// Writes one section, or one user record, into the image. set() must have checked the payload's
// size and the credentials first; the one failure left to report is a user slot out of range.
bool DeviceModel::upload(int section, const QByteArray& payload, const SimSession& session,
                         QString& detail) {
    const SectionDef& def = Section(section);
    const auto sessionHeader = [&](const FieldDef& f) -> std::optional<quint8> {
        if (!session.acceptedHeader)
            return std::nullopt;
        return static_cast<quint8>(
            session.acceptedHeader->at(f.offset - Section(kHeaderSection).offset));
    };
    if (section == kUsersSection) {
        // The record's first byte names its slot, and the request's own index field is not used.
        const int slot = static_cast<quint8>(payload.at(0));
        if (slot >= def.recordCount) {
            detail = QStringLiteral("user slot %1 does not exist").arg(slot);
            return false;
        }
        image_.setRecord(section, slot, payload.left(def.recordSize));
        // The upload's Header says how many users there are now; without one, a user stored
        // past the end extends the list.
        const std::optional<quint8> count = sessionHeader(HeaderFields::userCount);
        // With 3 users and no Header, storing slot 3 makes the count 4, while storing slot 1
        // leaves it at 3. With a Header that says 2 the count becomes 2, even if the record went
        // into a higher slot, which findUser() then no longer reaches.
        image_.header().setUserCount(
            count ? std::min<quint8>(*count, kUserSlots)
                  : std::max<quint8>(image_.header().userCount(), static_cast<quint8>(slot + 1)));
        detail = QStringLiteral("user slot %1").arg(slot);
        return true;
    }
    image_.setSection(section, payload.left(def.length));
    if (section == kGroupsSection) {
        // The groups arrive as one full section, used or not, so their number can come only from
        // the Header; without one the old count stays.
        if (const std::optional<quint8> count = sessionHeader(HeaderFields::groupCount))
            image_.header().setGroupCount(std::min<quint8>(*count, kGroupSlots));
    } else if (section == kTimedEventsSection) {
        // Timed events travel with their year counted from 2000.
        for (int e = 0; e < def.recordCount; ++e) {
            auto event = image_.timedEvent(e);
            // The image counts these years from 1900, so 24 on the wire is stored as 124. This
            // runs on the freshly written section; a second pass would add another 100.
            event.setYear(static_cast<quint8>(event.year() + 100));
        }
    }
    detail = QString::fromLatin1(def.title);
    return true;
}

SimAnswer DeviceModel::get(const DecodedRequest& request, RequestLogEntry& entry) {
    SimAnswer answer;
    // No session is passed, so credentials that hold only for a running upload do not open a
    // download.
    const quint16 refusal = authorise(request, nullptr);
    if (refusal != Protocol::kResultAccepted) {
        answer.reply = Protocol::EncodeResultCode(refusal);
        entry.outcome = refusal == Protocol::kResultNoRights
                            ? RequestLogEntry::Outcome::NoRights
                            : RequestLogEntry::Outcome::BadCredentials;
        return answer;
    }
    const std::optional<QByteArray> bytes = download(request.actionOrSection, request.maskOrIndex);
    // An unknown section or entry gets no reply at all, and the connection is left open.
    if (!bytes) {
        entry.outcome = RequestLogEntry::Outcome::BadRequest;
        entry.detail = QStringLiteral("no such section or entry");
        return answer;
    }
    answer.reply = Protocol::EncodeSectionReply(*bytes);
    return answer;
}

// Checks in a fixed order: section and size, then credentials, then hardware. A request that fails
// the first gets silence, one that fails the others gets a result code, and none of these refusals
// changes the image or the session.
SimAnswer DeviceModel::set(const DecodedRequest& request, SimSession& session,
                           RequestLogEntry& entry) {
    SimAnswer answer;
    const int section = request.actionOrSection;
    if (section < kFirstSection || section > kRebootSection ||
        request.payload.size() <
            *ExpectedRequestSize(request.command, section) - Protocol::kHeaderSize) {
        entry.outcome = RequestLogEntry::Outcome::BadRequest;
        entry.detail = QStringLiteral("no such section, or the request is too short");
        return answer;
    }
    // Header and reboot requests both carry a Header to compare, and both must pass on the current
    // users alone, since the session's credentials are good only for the sections that follow.
    const bool headerCheck = section == kHeaderSection || section == kRebootSection;
    quint16 code = authorise(request, headerCheck ? nullptr : &session);
    const QByteArray header = request.payload.left(Protocol::kHeaderSectionLength);
    // Compared only after the credentials pass, so a stranger learns of the refusal and not
    // whether the device type matches.
    if (code == Protocol::kResultAccepted && headerCheck)
        code = checkHeader(header);

    switch (code) {
        case Protocol::kResultAccepted:
            break;
        case Protocol::kResultTypeMismatch:
            entry.outcome = RequestLogEntry::Outcome::TypeMismatch;
            break;
        case Protocol::kResultNoRights:
            entry.outcome = RequestLogEntry::Outcome::NoRights;
            break;
        default:
            entry.outcome = RequestLogEntry::Outcome::BadCredentials;
            break;
    }
    if (code != Protocol::kResultAccepted) {
        answer.reply = Protocol::EncodeResultCode(code);
        return answer;
    }

    if (section == kHeaderSection) {
        // The Header is not written to the image; it waits here for its counts to be used by later
        // sections. A new accepted Header replaces the earlier one and its credentials.
        session.acceptedHeader = header;
        session.userName = request.userName;
        session.password = request.password;
        entry.detail = QStringLiteral("upload begins");
    } else if (section == kRebootSection) {
        // Only asks for the reboot: the caller carries it out once the reply is sent.
        answer.reboot = true;
        entry.detail = QStringLiteral("reboot");
    } else if (!upload(section, request.payload, session, entry.detail)) {
        code = Protocol::kResultTypeMismatch;  // the record does not fit this device
        entry.outcome = RequestLogEntry::Outcome::BadRequest;
    }
    answer.reply = Protocol::EncodeResultCode(code);
    return answer;
}

SimAnswer DeviceModel::handle(const DecodedRequest& request, SimSession& session,
                              RequestLogEntry& entry) {
    // Filled in before the dispatch, so refused requests are logged with their user and command
    // too. The outcome is written only on a failure and otherwise keeps the value the entry came
    // with.
    entry.command = request.command;
    entry.actionOrSection = request.actionOrSection;
    entry.maskOrIndex = request.maskOrIndex;
    entry.userName = request.userName;
    switch (request.command) {
        case Protocol::kCommandControl:
            return control(request, entry);
        case Protocol::kCommandGet:
            return get(request, entry);
        case Protocol::kCommandSet:
            return set(request, session, entry);
        default: {
            entry.outcome = RequestLogEntry::Outcome::BadRequest;
            entry.detail = QStringLiteral("unknown command");
            SimAnswer answer;
            answer.closeConnection = true;
            return answer;
        }
    }
}
