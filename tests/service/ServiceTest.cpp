#include "service/ServiceFixture.h"

namespace {

TEST_F(ServiceTest, ListsTheBarsWithTheirLastStatusAndAge) {
    startService();
    // The poller spreads the bars over the interval: the second one is half an hour away, so
    // it has not been asked yet: known, not reachable, no age.
    Http list = call("GET", QStringLiteral("/api/v1/bars"), kReadSecret);
    // The body is printed with a failure because a refusal carries its reason there.
    ASSERT_EQ(list.status, 200) << list.body.toStdString();
    QJsonArray bars = list.json().array();
    ASSERT_EQ(bars.size(), 2);
    EXPECT_EQ(bars.at(0).toObject().value(QStringLiteral("host")).toString(), "Rack A");
    EXPECT_EQ(bars.at(1).toObject().value(QStringLiteral("host")).toString(), "Rack B");
    EXPECT_EQ(bars.at(1).toObject().value(QStringLiteral("address")).toString(), "127.0.0.3");
    EXPECT_FALSE(bars.at(1).toObject().value(QStringLiteral("reachable")).toBool());
    // This also proves that the key is present: a missing key would read as undefined, which
    // `isNull()` does not accept. The `toBool()` checks around it cannot tell a missing key from
    // false.
    EXPECT_TRUE(bars.at(1).toObject().value(QStringLiteral("age")).isNull());
    EXPECT_FALSE(bars.at(1).toObject().value(QStringLiteral("ok")).toBool());

    // Asked now (the name URL-encoded), then kept: the list shows what it said.
    const Http fresh = call("GET", QStringLiteral("/api/v1/bars/Rack%20A?fresh=1"), kReadSecret);
    // Stops here on a refusal, so that the field checks below do not add a string of misleading
    // failures.
    ASSERT_EQ(fresh.status, 200) << fresh.body.toStdString();
    const QJsonObject bar = fresh.json().object();
    EXPECT_EQ(bar.value(QStringLiteral("host")).toString(), "Rack A");
    EXPECT_TRUE(bar.value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(bar.value(QStringLiteral("reachable")).toBool());
    // The default of -1 makes a missing or null age fail the comparison, so this passes just for a
    // real number from 0 up.
    EXPECT_GE(bar.value(QStringLiteral("age")).toDouble(-1), 0.0);
    EXPECT_EQ(bar.value(QStringLiteral("outlets")).toArray().size(), 8);
    // These fields are checked for presence alone; whether their values may be null or empty is
    // left open here.
    for (const char* key :
         {"device", "identity", "currentA", "currentB", "delay", "cycle", "exit", "error"})
        EXPECT_TRUE(bar.contains(QLatin1String(key))) << key;

    // The same list is fetched again to show that the `fresh=1` answer went into the status the
    // list reads, and that asking Rack A did not touch the entry of Rack B.
    list = call("GET", QStringLiteral("/api/v1/bars"), kReadSecret);
    bars = list.json().array();
    EXPECT_TRUE(bars.at(0).toObject().value(QStringLiteral("reachable")).toBool());
    EXPECT_FALSE(bars.at(1).toObject().value(QStringLiteral("reachable")).toBool());

    // By address too, and without asking: the kept status.
    const Http byAddress = call("GET", QStringLiteral("/api/v1/bars/127.0.0.2"), kReadSecret);
    EXPECT_EQ(byAddress.status, 200);
    EXPECT_EQ(byAddress.json().object().value(QStringLiteral("host")).toString(), "Rack A");
}

// Follows one switch through its traces: the answer to the client, the state of the device, the
// kept status and the audit log. The POST passes no secret, so `call()` sends its default one,
// which belongs to the token `ops`.
TEST_F(ServiceTest, SwitchesAnOutletAndAuditsItWithoutSecrets) {
    startService();
    // The outlet must not be on beforehand, otherwise the same check after the request would prove
    // nothing.
    ASSERT_NE(devices_[0]->outletState(2), kOutletStateOn);
    const Http on = call("POST", QStringLiteral("/api/v1/bars/Rack%20A/outlets/2/on?wait=1"));
    ASSERT_EQ(on.status, 200) << on.body.toStdString();
    const QJsonObject answer = on.json().object();
    EXPECT_EQ(answer.value(QStringLiteral("action")).toObject().value(QStringLiteral("name")),
              QStringLiteral("on"));
    EXPECT_EQ(answer.value(QStringLiteral("action")).toObject().value(QStringLiteral("outlets")),
              QJsonArray{2});
    // With `wait=1` the answer comes after the switch has settled, which is why the device state
    // can be read on the next line without waiting for it.
    EXPECT_TRUE(answer.value(QStringLiteral("settled")).toBool());
    EXPECT_EQ(devices_[0]->outletState(2), kOutletStateOn);

    // The bar's kept status is the one after the switch.
    const Http kept = call("GET", QStringLiteral("/api/v1/bars/Rack%20A"), kReadSecret);
    const QJsonArray outlets = kept.json().object().value(QStringLiteral("outlets")).toArray();
    // Outlets are numbered from 1 and the JSON array from 0, so outlet 2 is at index 1.
    EXPECT_TRUE(outlets.at(1).toObject().value(QStringLiteral("on")).toBool());

    const QByteArray log = auditLog();
    // The newline that ends the last record is trimmed first; without that, `split` would return
    // an extra empty element and one record would count as two.
    const QList<QByteArray> lines = log.trimmed().split('\n');
    // One line is expected although two requests were made: reading the kept status with a read
    // token leaves no record.
    ASSERT_EQ(lines.size(), 1) << log.toStdString();
    const QJsonObject line = QJsonDocument::fromJson(lines.at(0)).object();
    EXPECT_EQ(line.value(QStringLiteral("token")).toString(), "ops");
    EXPECT_EQ(line.value(QStringLiteral("bar")).toString(), "Rack A");
    // The audit record holds the outlets as text, "2", while the HTTP answer above holds them as
    // an array of numbers, [2].
    EXPECT_EQ(line.value(QStringLiteral("outlets")).toString(), "2");
    EXPECT_EQ(line.value(QStringLiteral("action")).toString(), "on");
    EXPECT_EQ(line.value(QStringLiteral("result")).toString(), "ok");
    EXPECT_EQ(line.value(QStringLiteral("client")).toString(), "127.0.0.1");
    for (const char* key : {"time", "durationMs"})
        EXPECT_TRUE(line.contains(QLatin1String(key))) << key;
    // The whole log is searched rather than the parsed fields, so a secret would be found wherever
    // it was written.
    EXPECT_FALSE(log.contains(kOperateSecret));
    EXPECT_FALSE(log.contains(kAdminPassword.toLatin1()));
}

TEST_F(ServiceTest, RebootsABarByItsAddressAsOneAuditedAction) {
    startService();
    const Http reboot = call("POST", QStringLiteral("/api/v1/bars/127.0.0.3/reboot"));
    ASSERT_EQ(reboot.status, 200) << reboot.body.toStdString();
    EXPECT_EQ(reboot.json().object().value(QStringLiteral("host")).toString(), "Rack B");
    // Rack B had no reboot mark in the store, so there was none to clear. The default of true
    // makes the check fail if the field is missing.
    EXPECT_FALSE(reboot.json().object().value(QStringLiteral("rebootMarkCleared")).toBool(true));
    // The HTTP answer does not guarantee that the simulated bar has counted the reboot yet. The
    // count is checked again after the wait, so the test does not depend on how the wait ended.
    RunUntil([&] { return devices_[1]->rebootCount() == 1; });
    EXPECT_EQ(devices_[1]->rebootCount(), 1);
    EXPECT_EQ(devices_[0]->rebootCount(), 0);
    const QByteArray log = auditLog();
    EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
    // The match relies on compact JSON and on `QJsonObject` keeping its keys sorted, which puts
    // "action" directly before "bar".
    EXPECT_TRUE(log.contains("\"action\":\"reboot\",\"bar\":\"Rack B\"")) << log.toStdString();
}

TEST_F(ServiceTest, ShowsTheModelsRatingAndTheRebootMarkUntilTheRebootIsSent) {
    {
        // Record 1 is Rack B. The mark is written before the service starts, and the block
        // destroys this store first, so the two do not hold the file at the same time.
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(path(QStringLiteral("devices.vtrData"))));
        DeviceRecord record = store.ReadDevice(1);
        record.setRebootPending(true);
        store.WriteDevice(1, record);
    }
    startService();
    // Reads the kept status without `fresh=1`, so looking does not itself make the service ask the
    // bar. The name goes into the URL as it is and has to be percent-encoded by the caller.
    const auto kept = [&](const QString& name) {
        return call("GET", QStringLiteral("/api/v1/bars/%1").arg(name), kReadSecret)
            .json()
            .object();
    };
    // Before its first answer a bar's model is not known.
    const QJsonObject unasked = kept(QStringLiteral("Rack%20B"));
    EXPECT_TRUE(unasked.value(QStringLiteral("rating")).isNull());
    EXPECT_TRUE(unasked.value(QStringLiteral("rebootPending")).toBool());
    // Once the bar has answered, its Header section is read: the rating of its model.
    ASSERT_EQ(call("GET", QStringLiteral("/api/v1/bars/Rack%20A?fresh=1")).status, 200);
    QJsonObject rackA;
    // The rating comes from a second read that may end after the `fresh=1` answer, hence the
    // repeated look. If it never arrives, `rackA` keeps the last object seen and the comparison
    // below fails, as a null rating converts to 0.
    RunUntil([&] {
        rackA = kept(QStringLiteral("Rack%20A"));
        return !rackA.value(QStringLiteral("rating")).isNull();
    });
    EXPECT_EQ(rackA.value(QStringLiteral("rating")).toDouble(), 15.0);  // Vtr-U15
    // Rack A was never marked, which shows that the mark belongs to one bar and is not a state of
    // the service.
    EXPECT_FALSE(rackA.value(QStringLiteral("rebootPending")).toBool(true));

    const Http reboot = call("POST", QStringLiteral("/api/v1/bars/Rack%20B/reboot"));
    ASSERT_EQ(reboot.status, 200) << reboot.body.toStdString();
    // Here the mark did exist, so the answer says that it was cleared; the reboot test above gets
    // false for a bar without one.
    EXPECT_TRUE(reboot.json().object().value(QStringLiteral("rebootMarkCleared")).toBool());
    const Http after = call("GET", QStringLiteral("/api/v1/bars/Rack%20B"), kReadSecret);
    EXPECT_FALSE(after.json().object().value(QStringLiteral("rebootPending")).toBool(true));
}

// Fetches one configuration in three ways: refused with the operate token, as bytes with the admin
// token, and as JSON with the admin token. The vtrctl run in between supplies the bytes to compare
// with and does not go through the service.
TEST_F(ServiceTest, GivesTheConfigurationVtrctlDownloadsToAdminsOnly) {
    startService();
    // No secret is given, so this goes out with the operate token. It may switch outlets but not
    // read a configuration.
    const Http operate = call("GET", QStringLiteral("/api/v1/bars/Rack%20A/configuration"));
    EXPECT_EQ(operate.status, 403);
    EXPECT_EQ(operate.errorKind(), ErrorKind::kForbidden);
    const Http bytes =
        call("GET", QStringLiteral("/api/v1/bars/Rack%20A/configuration"), kAdminSecret);
    ASSERT_EQ(bytes.status, 200) << bytes.body.left(300).toStdString();

    // The same bytes as vtrctl download writes for the bar.
    writeFile(
        QStringLiteral("vtrtool.ini"),
        "[vtrtool]\ndevicePort = " + QByteArray::number(port_) + "\nexchangeTimeoutMs = 3000\n");
    // vtrctl talks to the simulated bar directly, through the port given in the settings file just
    // written, and takes the bar from the same device list as the service. Its environment and
    // working directory are confined to the temporary directory, so settings elsewhere on the
    // machine do not affect the comparison.
    const CliResult download =
        RunToolInEventLoop(QStringLiteral("vtrctl"),
                           {QStringLiteral("--settings"), path(QStringLiteral("vtrtool.ini")),
                            QStringLiteral("download"), QStringLiteral("Rack A"),
                            QStringLiteral("-o"), path(QStringLiteral("a.vtrcfg")),
                            QStringLiteral("--store"), path(QStringLiteral("devices.vtrData"))},
                           IsolatedEnvironment(dir_.path()), dir_.path(), QByteArray(), kBoundMs);
    ASSERT_EQ(download.exitCode, 0) << download.err.toStdString();
    QFile file(path(QStringLiteral("a.vtrcfg")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(bytes.body, file.readAll());

    // Asked for JSON: the description vtrctl show --json gives, without the passwords.
    network_.clearAccessCache();
    // The request is built by hand because `call()` takes no headers, and the Accept header is
    // what selects JSON here. The URL and the token are those of the request that returned the
    // bytes.
    QNetworkRequest request(QUrl(
        QStringLiteral("http://127.0.0.1:%1/api/v1/bars/Rack%20A/configuration").arg(listenPort_)));
    request.setRawHeader("Authorization", "Bearer " + kAdminSecret);
    request.setRawHeader("Accept", "application/json");
    QNetworkReply* reply = network_.get(request);
    RunUntil([&] { return reply->isFinished(); });
    // The body is read after the reply has finished and before `deleteLater()` hands the reply to
    // the event loop.
    const QByteArray json = reply->readAll();
    reply->deleteLater();
    EXPECT_TRUE(QJsonDocument::fromJson(json).isObject()) << json.left(300).toStdString();
    EXPECT_FALSE(json.contains(kAdminPassword.toLatin1()));
    const QByteArray log = auditLog();
    // Three records: the refused operate request, the bytes and the JSON. Refusals are audited as
    // well, and the vtrctl download adds none because it bypasses the service.
    EXPECT_EQ(log.count("\"action\":\"configuration\""), 3) << log.toStdString();
    EXPECT_FALSE(log.contains(kAdminSecret));
}

// Runs a table of requests that must fail against one running service, then checks that none of
// them switched outlet 1 and that the audit log holds the expected refusals.
TEST_F(ServiceTest, RefusesWithTheKindAndCodeThatFit) {
    startService();
    struct Case {
        QByteArray method;
        QString target;
        QByteArray secret;
        int status;
        QString kind;
    };
    // The outlet rows show how the path is read. "9" is a number beyond the eight outlets and so a
    // usage error (400), while "Nosuch" is taken as a name that matches no outlet (404). A delay
    // is refused for "on", and a GET on an action path is 405, so following a link cannot switch
    // anything.
    const Case cases[] = {
        {"GET", "/api/v1/bars/Nowhere", kReadSecret, 404, ErrorKind::kNotFound},
        {"GET", "/api/v1/bars", "wrong-secret", 401, ErrorKind::kAuth},
        {"GET", "/api/v1/bars", QByteArray(), 401, ErrorKind::kAuth},
        {"POST", "/api/v1/bars/Rack%20A/outlets/1/on", kReadSecret, 403, ErrorKind::kForbidden},
        {"POST", "/api/v1/bars/Rack%20A/reboot", kReadSecret, 403, ErrorKind::kForbidden},
        {"POST", "/api/v1/bars/Rack%20A/outlets/9/on", kOperateSecret, 400, ErrorKind::kUsage},
        {"POST", "/api/v1/bars/Rack%20A/outlets/1/toggle", kOperateSecret, 400, ErrorKind::kUsage},
        {"POST", "/api/v1/bars/Rack%20A/outlets/1/on?delay=500", kOperateSecret, 400,
         ErrorKind::kUsage},
        {"POST", "/api/v1/bars/Rack%20A/outlets/Nosuch/on", kOperateSecret, 404,
         ErrorKind::kNotFound},
        {"GET", "/api/v1/bars/Rack%20A/outlets/1/on", kOperateSecret, 405, ErrorKind::kUsage},
        {"GET", "/api/v2/bars", kOperateSecret, 404, ErrorKind::kNotFound},
    };
    // The checks do not stop the loop, so one wrong row does not hide the others; each failure
    // prints its request.
    for (const Case& c : cases) {
        const Http http = call(c.method, c.target, c.secret);
        EXPECT_EQ(http.status, c.status) << c.method.constData() << " " << c.target.toStdString()
                                         << ": " << http.body.toStdString();
        EXPECT_EQ(http.errorKind(), c.kind) << c.target.toStdString();
    }
    // Nothing was switched; the liveness check needs no token and says nothing of bars.
    EXPECT_NE(devices_[0]->outletState(1), kOutletStateOn);
    // The empty secret stands for a client without a token, for which the bar list above answers
    // 401.
    const Http health = call("GET", QStringLiteral("/healthz"), QByteArray());
    EXPECT_EQ(health.status, 200);
    EXPECT_FALSE(health.body.contains("Rack"));
    // Each refusal of a token or a role is audited, and the wrong secret is not written down.
    const QByteArray log = auditLog();
    // The two are the wrong secret and the missing one. The two "forbidden" records counted next
    // are the switch and the reboot tried with the read token.
    EXPECT_EQ(log.count("\"result\":\"auth\""), 2) << log.toStdString();
    EXPECT_EQ(log.count("\"result\":\"forbidden\""), 2) << log.toStdString();
    EXPECT_FALSE(log.contains("wrong-secret"));
    EXPECT_FALSE(log.contains(kReadSecret));
}

TEST_F(ServiceTest, WhoamiNamesTheTokenAndItsRole) {
    startService();
    const Http ops = call("GET", QStringLiteral("/api/v1/whoami"));
    // The whole object is compared, so an additional field in the answer fails the test too.
    EXPECT_EQ(ops.json().object(),
              (QJsonObject{{QStringLiteral("name"), QStringLiteral("ops")},
                           {QStringLiteral("role"), QStringLiteral("operate")}}));
    const Http viewer = call("GET", QStringLiteral("/api/v1/whoami"), kReadSecret);
    EXPECT_EQ(viewer.json().object().value(QStringLiteral("role")).toString(), "read");
}

TEST_F(ServiceTest, WithoutTokensLoopbackClientsMayOperate) {
    // Starts the service without a tokens file. The client here is on loopback; a start on another
    // address without tokens is refused, as `RefusesToStartWhereSecretsWouldBeExposed` shows.
    startService(false);
    const Http who = call("GET", QStringLiteral("/api/v1/whoami"), QByteArray());
    EXPECT_EQ(who.json().object().value(QStringLiteral("role")).toString(), "operate");
    const Http off =
        call("POST", QStringLiteral("/api/v1/bars/Rack%20B/outlets/1/off"), QByteArray());
    EXPECT_EQ(off.status, 200) << off.body.toStdString();
}

// Two requests go to a silent bar and one to a healthy bar. If the service worked through all bars
// in one line, the answer of Rack A would have to wait until the requests to Rack B had timed out.
TEST_F(ServiceTest, ASilentBarDoesNotHoldUpAnother) {
    SimFaults silent;
    // The simulated bar gives no reply at all, so a request to it ends by the service's own time
    // limit.
    silent.reply = SimFaults::Reply::None;
    devices_[1]->setFaults(silent);
    startService();
    const std::shared_ptr<Http> stuck =
        send("POST", QStringLiteral("/api/v1/bars/Rack%20B/outlets/1/on"));
    const std::shared_ptr<Http> queued =
        send("GET", QStringLiteral("/api/v1/bars/Rack%20B?fresh=1"));
    const std::shared_ptr<Http> other =
        send("GET", QStringLiteral("/api/v1/bars/Rack%20A?fresh=1"));
    // `send()` has returned for all three by now. The wait ends as soon as Rack A has answered,
    // and the statuses of the other two are read before the event loop runs any further.
    RunUntil([&] { return other->status != 0; });
    EXPECT_EQ(other->status, 200) << other->body.toStdString();
    // The silent bar's requests are still waiting for it (its bound is seconds away).
    EXPECT_EQ(stuck->status, 0);
    EXPECT_EQ(queued->status, 0);
    // ...and each ends within its bound, in order, with the kind that says the bar was silent.
    RunUntil([&] { return stuck->status != 0 && queued->status != 0; });
    // The failure of a bar is passed on as 504 with the timeout kind, which a client can tell from
    // an error in its own request.
    EXPECT_EQ(stuck->status, 504) << stuck->body.toStdString();
    EXPECT_EQ(stuck->errorKind(), ErrorKind::kTimeout);
    EXPECT_EQ(queued->status, 504) << queued->body.toStdString();
    EXPECT_NE(devices_[1]->outletState(1), kOutletStateOn);
}

// With a limit of one conversation, both bars compete for the same slot. Each request has to give
// it back when it ends, or the remaining ones would never start.
TEST_F(ServiceTest, BarsTakeTurnsWhenConversationsAreLimited) {
    startService(true, 1);
    std::vector<std::shared_ptr<Http>> answers;
    // The bars alternate, so that at almost any point work for both is waiting and the slot has to
    // change hands. The requests are sent without waiting for an answer in between.
    for (const char* bar : {"Rack%20A", "Rack%20B", "Rack%20A", "Rack%20B"})
        answers.push_back(
            send("POST", QStringLiteral("/api/v1/bars/%1/outlets/4/on").arg(QLatin1String(bar))));
    answers.push_back(send("GET", QStringLiteral("/api/v1/bars/Rack%20B?fresh=1")));
    // If a request never got its turn, its status would still be 0 after the wait and the check
    // for 200 below would fail.
    RunUntil([&] {
        return std::all_of(answers.begin(), answers.end(),
                           [](const auto& http) { return http->status != 0; });
    });
    for (const auto& http : answers)
        EXPECT_EQ(http->status, 200) << http->body.toStdString();
    // The requests did not ask for `wait=1`, so the outlet may not have reached the on state yet.
    // Having left the off state is enough to show that the command arrived.
    EXPECT_NE(devices_[0]->outletState(4), kOutletStateOff);
    EXPECT_NE(devices_[1]->outletState(4), kOutletStateOff);
}

// Shows that an ordinary command-line client gets the same result as the Qt client used by
// `call()`.
TEST_F(ServiceTest, AnswersCurl) {
    startService();
    QProcess curl;
    curl.start(QStringLiteral("curl"),
               {QStringLiteral("-sS"), QStringLiteral("-X"), QStringLiteral("POST"),
                QStringLiteral("-H"), QStringLiteral("Authorization: Bearer ") + kOperateSecret,
                QStringLiteral("-w"), QStringLiteral("\n%{http_code}"),
                QStringLiteral("http://127.0.0.1:%1/api/v1/bars/Rack%20B/outlets/3/on?wait=1")
                    .arg(listenPort_)});
    // curl is awaited with the event loop running, because the service that has to answer it lives
    // in this process; a blocking wait would stop both.
    RunUntil([&] { return curl.state() == QProcess::NotRunning; });
    ASSERT_EQ(curl.state(), QProcess::NotRunning);
    const QByteArray out = curl.readAllStandardOutput();
    // The `-w` option puts a newline and the status code after the body, so the output looks like
    // `{...}`, newline, `200`. Splitting at the last newline works even if the body contains
    // newlines itself.
    const qsizetype end = out.lastIndexOf('\n');
    // An index of -1 means that curl printed no newline at all, and 0 that the body was empty.
    // Both point to a failed run, which curl's error output explains.
    ASSERT_GT(end, 0) << curl.readAllStandardError().toStdString();
    EXPECT_EQ(out.mid(end + 1), "200");
    EXPECT_EQ(QJsonDocument::fromJson(out.left(end)).object().value(QStringLiteral("host")),
              QStringLiteral("Rack B"));
    EXPECT_EQ(devices_[1]->outletState(3), kOutletStateOn);
}

// A reload must not disturb three things: the kept status of a bar that stays, a request already
// running to a bar that leaves, and the loaded configuration when the new one cannot be read. The
// test checks them in that order.
TEST_F(ServiceTest, ReloadKeepsTheBarsThatStayAndTheWorkInFlight) {
    startService();
    // Gives Rack A a kept status, which the list after the reload has to show again.
    ASSERT_EQ(call("GET", QStringLiteral("/api/v1/bars/Rack%20A?fresh=1"), kReadSecret).status,
              200);
    SimFaults silent;
    silent.reply = SimFaults::Reply::None;
    devices_[1]->setFaults(silent);
    // Emptied so that an entry seen in the wait below was made after this point and not by an
    // earlier exchange.
    devices_[1]->clearLog();
    const std::shared_ptr<Http> inFlight =
        send("POST", QStringLiteral("/api/v1/bars/Rack%20B/outlets/1/on"));
    RunUntil([&] { return devices_[1]->log().size() > 0 || inFlight->status != 0; });
    // The wait also ends if the request finishes early. It must still be open here, otherwise the
    // reload would not meet any work in flight.
    ASSERT_EQ(inFlight->status, 0);

    // Rack B leaves the list, Rack C joins it, and a new token is added.
    {
        // The block closes this store before the file is used again by `addBar()` and the reload.
        // Record 1 is Rack B, to which the open request belongs.
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(path(QStringLiteral("devices.vtrData"))));
        store.DeleteDevice(1);
    }
    addBar(4, QStringLiteral("Rack C"));
    // The file now holds this single line, so the reload also drops the earlier tokens: the read
    // secret that worked before is answered 401 below.
    writeFile(QStringLiteral("tokens"), "late read late-4b1e9a07c3\n");
    QString error;
    ASSERT_TRUE(service_->reload(settings(), &error)) << error.toStdString();

    const Http list = call("GET", QStringLiteral("/api/v1/bars"), "late-4b1e9a07c3");
    ASSERT_EQ(list.status, 200) << list.body.toStdString();
    const QJsonArray bars = list.json().array();
    ASSERT_EQ(bars.size(), 2) << list.body.toStdString();
    EXPECT_EQ(bars.at(0).toObject().value(QStringLiteral("host")).toString(), "Rack A");
    EXPECT_TRUE(bars.at(0).toObject().value(QStringLiteral("reachable")).toBool());  // kept
    EXPECT_EQ(bars.at(1).toObject().value(QStringLiteral("host")).toString(), "Rack C");
    EXPECT_EQ(call("GET", QStringLiteral("/api/v1/bars"), kReadSecret).status, 401);

    // The request to the bar that left still gets its answer.
    RunUntil([&] { return inFlight->status != 0; });
    // The result is the timeout of the silent bar, just as without a reload; removing the bar from
    // the list does not cut its request short.
    EXPECT_EQ(inFlight->status, 504) << inFlight->body.toStdString();

    // A reload that cannot read its files changes nothing.
    QFile::setPermissions(path(QStringLiteral("tokens")), QFileDevice::ReadOwner |
                                                              QFileDevice::WriteOwner |
                                                              QFileDevice::ReadOther);
    // The tokens file has just been made readable by others, which makes the reload refuse it. The
    // token loaded before still works afterwards, so the failed attempt did not leave the service
    // with half a configuration.
    EXPECT_FALSE(service_->reload(settings(), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(call("GET", QStringLiteral("/api/v1/bars"), "late-4b1e9a07c3").status, 200);
}

// Both requests are written to one raw socket before an answer is read, which HTTP/1.1 allows. The
// answers have to come back in the order of the requests, even if a later one is ready first.
TEST_F(ServiceTest, AnswersRequestsOfOneConnectionInTheirOrder) {
    SimFaults silent;
    silent.reply = SimFaults::Reply::None;
    devices_[1]->setFaults(silent);
    // Started without tokens, so the hand-written requests need no Authorization header.
    startService(false);
    // The first request waits for a silent bar; the second could be answered at once.
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, listenPort_);
    ASSERT_TRUE(socket.waitForConnected(kBoundMs));
    socket.write(
        "GET /api/v1/bars/Rack%20B?fresh=1 HTTP/1.1\r\nHost: x\r\n\r\n"
        "GET /healthz HTTP/1.1\r\nHost: x\r\n\r\n");
    QByteArray answers;
    // A read returns whatever has arrived, possibly part of an answer, so the pieces are collected
    // until two status lines have been seen.
    RunUntil([&] {
        answers += socket.readAll();
        return answers.count("HTTP/1.1 ") == 2;
    });
    ASSERT_EQ(answers.count("HTTP/1.1 "), 2) << answers.toStdString();
    // The 504 belongs to the silent bar. If the health check had overtaken it, the stream would
    // begin with a 200.
    EXPECT_TRUE(answers.startsWith("HTTP/1.1 504 ")) << answers.toStdString();
    EXPECT_TRUE(answers.contains("\r\n\r\n{\"status\":\"ok\"}\n")) << answers.toStdString();
}

// Checks two sources for the password of a bar that has none saved: a script that prints it, and a
// file that does not exist and must stop the start.
TEST_F(ServiceTest, BarsWithoutASavedPasswordUseThePasswordScriptOrFile) {
    {
        DeviceStore store;
        ASSERT_TRUE(store.OpenDeviceStore(path(QStringLiteral("devices.vtrData"))));
        DeviceRecord record = store.ReadDevice(0);
        // The record of Rack A loses its password, so the service has to get one elsewhere to talk
        // to that bar.
        record.setPassword(QString());
        store.WriteDevice(0, record);
    }
    InstallationSettings s = settings();
    // The script prints the password without a newline, and what it prints is used as the
    // password.
    s.servicePasswordScript = QStringLiteral("printf %1").arg(kAdminPassword);
    InstallationSettings::install(s);
    // The service is built here because it needs the changed settings in `s`. It is still stored
    // in the fixture's members, and `listenPort_` is set too, so that `call()` reaches it.
    service_ = std::make_unique<Service>();
    listenPort_ = FreeLoopbackPort();
    QString error;
    ASSERT_TRUE(service_->start({s, QStringLiteral("127.0.0.1:%1").arg(listenPort_),
                                 path(QStringLiteral("devices.vtrData"))},
                                &error))
        << error.toStdString();
    const Http fresh = call("GET", QStringLiteral("/api/v1/bars/Rack%20A?fresh=1"), kReadSecret);
    // A fresh status needs a conversation with the bar, so a 200 shows that the script's password
    // was accepted.
    EXPECT_EQ(fresh.status, 200) << fresh.body.toStdString();

    // The script is cleared so that the file is the one remaining source set here.
    s.servicePasswordScript.clear();
    s.servicePasswordFile = path(QStringLiteral("no-such-password"));
    Service other;
    EXPECT_FALSE(other.start(
        {s, QStringLiteral("127.0.0.1:1"), path(QStringLiteral("devices.vtrData"))}, &error));
    // The message has to name the missing file; a start that failed for another reason, such as
    // the port, would not pass.
    EXPECT_TRUE(error.contains(QLatin1String("no-such-password"))) << error.toStdString();
}

// TLS with the configured certificate, and what listening beyond loopback needs.
TEST_F(ServiceTest, ServesTlsWithItsCertificateAndNothingInTheClear) {
    // Both paths are set before `startService()`, which takes them into the settings. The files
    // themselves are made next and must exist by then.
    tlsCertificate_ = path(QStringLiteral("cert.pem"));
    tlsKey_ = path(QStringLiteral("key.pem"));
    // `-nodes` leaves the key without a passphrase, so the service can read it unattended. The
    // address is given as an IP entry in the subject alternative names because curl checks the
    // host of the URL against them.
    const auto [made, why] =
        runProgram(QStringLiteral("openssl"),
                   {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                    QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                    QStringLiteral("ec_paramgen_curve:P-256"), QStringLiteral("-nodes"),
                    QStringLiteral("-keyout"), tlsKey_, QStringLiteral("-out"), tlsCertificate_,
                    QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                    QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                    QStringLiteral("subjectAltName=IP:127.0.0.1")});
    ASSERT_EQ(made, 0) << why.toStdString();
    startService();
    const QString base = QStringLiteral("127.0.0.1:%1/api/v1/whoami").arg(listenPort_);
    const QString bearer = QStringLiteral("Authorization: Bearer ") + kReadSecret;
    // The certificate is self-signed, so it has to be named as its own authority for curl to
    // accept it.
    auto [code, out] = runProgram(
        QStringLiteral("curl"), {QStringLiteral("-sS"), QStringLiteral("--cacert"), tlsCertificate_,
                                 QStringLiteral("-H"), bearer, QStringLiteral("https://") + base});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_TRUE(out.contains("\"role\":\"read\"")) << out.toStdString();
    // A client that does not trust the certificate gets nothing; one in the clear neither.
    std::tie(code, out) = runProgram(
        QStringLiteral("curl"),
        {QStringLiteral("-sS"), QStringLiteral("-H"), bearer, QStringLiteral("https://") + base});
    // Without `--cacert` curl cannot verify the certificate and ends with an error before it sends
    // the request, and the bearer token with it.
    EXPECT_NE(code, 0) << out.toStdString();
    std::tie(code, out) =
        runProgram(QStringLiteral("curl"),
                   {QStringLiteral("-sS"), QStringLiteral("--max-time"), QStringLiteral("20"),
                    QStringLiteral("-H"), bearer, QStringLiteral("http://") + base});
    // A plain HTTP request to a TLS port may fail in different ways, or wait until the 20 seconds
    // are over, so the exit code is not checked. What counts is that no role came back.
    EXPECT_FALSE(out.contains("\"role\"")) << out.toStdString();
}

TEST_F(ServiceTest, RefusesToStartWhereSecretsWouldBeExposed) {
    writeFile(QStringLiteral("junk.pem"), "not a certificate\n");
    struct Case {
        QString listen;
        bool tokens;
        QString certificate;
        QString key;
        const char* says;
    };
    // The rows go from the address to the certificate: an address beyond loopback needs tokens,
    // with tokens it still needs TLS or an explicit `insecure = true`, a certificate needs its
    // key, and both files must hold PEM data.
    const Case cases[] = {
        {"10.0.0.1:16421", false, {}, {}, "needs a tokens file"},
        {"10.0.0.1:16421", true, {}, {}, "insecure = true"},
        {"127.0.0.1:1", true, path("junk.pem"), {}, "both [vtrd] tlsCertificate and tlsKey"},
        {"127.0.0.1:1", true, path("junk.pem"), path("junk.pem"), "no PEM certificate"},
    };
    for (const Case& c : cases) {
        InstallationSettings s = settings(c.tokens);
        s.serviceTlsCertificate = c.certificate;
        s.serviceTlsKey = c.key;
        // Each row gets a service of its own, so a refused start cannot affect the next one.
        Service service;
        QString error;
        EXPECT_FALSE(service.start({s, c.listen, path(QStringLiteral("devices.vtrData"))}, &error))
            << c.says;
        EXPECT_TRUE(error.contains(QLatin1String(c.says))) << c.says << ": " << error.toStdString();
    }
}

TEST_F(ServiceTest, BoundsTheSizeAndRateOfRequests) {
    // Must come before the start, which copies the limit into the settings.
    requestsPerSecond_ = 5;
    startService();
    // A request larger than the bound is answered 413 and its connection closed.
    QTcpSocket big;
    big.connectToHost(QHostAddress::LocalHost, listenPort_);
    ASSERT_TRUE(big.waitForConnected(kBoundMs));
    // The padding header alone is longer than the limit by 1000 bytes, so the request is too large
    // wherever the limit is applied to the head. It has no body.
    big.write("GET /healthz HTTP/1.1\r\nHost: x\r\nX-Padding: " +
              QByteArray(HttpListener::kMaxRequestBytes + 1000, 'a') + "\r\n\r\n");
    QByteArray answer;
    // The wait ends when the service closes the connection and not when the answer arrives, since
    // the closing is part of what is tested.
    RunUntil([&] {
        answer += big.readAll();
        return big.state() == QAbstractSocket::UnconnectedState;
    });
    EXPECT_TRUE(answer.startsWith("HTTP/1.1 413 ")) << answer.left(200).toStdString();
    EXPECT_EQ(big.state(), QAbstractSocket::UnconnectedState);

    // Forty requests at once from one address: five go through at once, the rest mostly do not.
    std::vector<std::shared_ptr<Http>> answers;
    for (int i = 0; i < 40; ++i)
        answers.push_back(send("GET", QStringLiteral("/api/v1/whoami"), kReadSecret));
    RunUntil([&] {
        return std::all_of(answers.begin(), answers.end(),
                           [](const auto& http) { return http->status != 0; });
    });
    // Counts the answers with one status; it is used below for the accepted and the refused
    // requests.
    const auto count = [&](int status) {
        return std::count_if(answers.begin(), answers.end(),
                             [&](const auto& http) { return http->status == status; });
    };
    EXPECT_GE(count(200), 5);
    // The bounds are loose because requests are admitted again as time passes. At least 10
    // refusals leaves room for 30 accepted ones: the 5 at once and 25 more, which is five seconds
    // at 5 a second.
    EXPECT_GE(count(429), 10);
    // Each of the 40 gets one of the two answers, so none is dropped or fails in another way.
    EXPECT_EQ(count(200) + count(429), 40);
}

// vtrd itself: its settings, its refusal of a tokens file others may read, and its API.
TEST_F(ServiceTest, VtrdStartsFromItsSettingsAndRefusesAnOpenTokensFile) {
    // Chosen in advance because the port has to be written into the settings file that vtrd reads.
    const quint16 listen = FreeLoopbackPort();
    // The paths are relative and are taken from the directory of the settings file. The poll
    // interval of one second lets the test see polled bars without asking for them.
    const QByteArray ini = "[vtrtool]\ndevicePort = " + QByteArray::number(port_) +
                           "\ndeviceListPath = devices.vtrData\nexchangeTimeoutMs = 3000\n"
                           "[vtrd]\nlisten = 127.0.0.1:" +
                           QByteArray::number(listen) +
                           "\ntokensFile = tokens\nauditLog = audit.log\npollIntervalS = 1\n";
    writeFile(QStringLiteral("vtrtool.ini"), ini);
    const QProcessEnvironment env = IsolatedEnvironment(dir_.path());

    // Read access for the group is already too much for a file of secrets; the reload test uses
    // read access for others.
    QFile::setPermissions(path(QStringLiteral("tokens")), QFileDevice::ReadOwner |
                                                              QFileDevice::WriteOwner |
                                                              QFileDevice::ReadGroup);
    const CliResult open = RunToolInEventLoop(
        QStringLiteral("vtrd"), {QStringLiteral("--settings"), path(QStringLiteral("vtrtool.ini"))},
        env, dir_.path(), QByteArray(), kBoundMs);
    // vtrd must end by itself. A process stopped by the time limit would also give a failure, but
    // not the refusal that is tested.
    EXPECT_FALSE(open.timedOut);
    EXPECT_NE(open.exitCode, 0);
    EXPECT_TRUE(open.err.contains("chmod 600")) << open.err.toStdString();

    // Back to owner access, so that the second start differs from the refused one in nothing but
    // the permissions.
    QFile::setPermissions(path(QStringLiteral("tokens")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QProcess vtrd;
    vtrd.setProcessEnvironment(env);
    vtrd.setWorkingDirectory(dir_.path());
    vtrd.start(ToolPath(QStringLiteral("vtrd")),
               {QStringLiteral("--settings"), path(QStringLiteral("vtrtool.ini"))});
    QByteArray err;
    // The output arrives in pieces and is collected. The wait also ends if vtrd exits, so a failed
    // start shows its message at once and does not use up the time limit.
    RunUntil([&] {
        err += vtrd.readAllStandardError();
        return err.contains("listening") || vtrd.state() == QProcess::NotRunning;
    });
    ASSERT_TRUE(err.contains("listening on port " + QByteArray::number(listen)))
        << err.toStdString();
    // `call()` builds its URLs from this member, so from here on the requests go to the separate
    // vtrd process.
    listenPort_ = listen;
    // The poller asks each bar within the interval, unasked.
    Http list;
    // The list is fetched repeatedly until both bars are reachable. No request uses `fresh=1`, so
    // the change can come from the poller alone. `list` is declared outside so that the last
    // answer can be checked afterwards.
    RunUntil([&] {
        list = call("GET", QStringLiteral("/api/v1/bars"), kReadSecret);
        const QJsonArray bars = list.json().array();
        return bars.size() == 2 &&
               bars.at(0).toObject().value(QStringLiteral("reachable")).toBool() &&
               bars.at(1).toObject().value(QStringLiteral("reachable")).toBool();
    });
    EXPECT_EQ(list.status, 200);
    const QJsonArray bars = list.json().array();
    ASSERT_EQ(bars.size(), 2) << list.body.toStdString();
    EXPECT_TRUE(bars.at(1).toObject().value(QStringLiteral("reachable")).toBool());
    // SIGHUP: the list is read again.
    addBar(4, QStringLiteral("Rack C"));
    ::kill(static_cast<pid_t>(vtrd.processId()), SIGHUP);
    RunUntil([&] {
        err += vtrd.readAllStandardError();
        return err.contains("reloaded") || vtrd.state() == QProcess::NotRunning;
    });
    // Rack A and Rack B from the start and the added Rack C make three.
    EXPECT_TRUE(err.contains("vtrd: reloaded: 3 bars")) << err.toStdString();
    EXPECT_EQ(call("GET", QStringLiteral("/api/v1/bars"), kReadSecret).json().array().size(), 3);
    // SIGTERM: a request in flight to a silent bar is answered, and vtrd ends with 0.
    SimFaults silent;
    silent.reply = SimFaults::Reply::None;
    devices_[0]->setFaults(silent);
    devices_[0]->clearLog();
    const std::shared_ptr<Http> inFlight =
        send("POST", QStringLiteral("/api/v1/bars/Rack%20A/outlets/1/on"));
    RunUntil([&] { return devices_[0]->log().size() > 0 || inFlight->status != 0; });
    // `terminate()` sends SIGTERM on Unix. It follows the wait above, so that the signal does not
    // come before the request has been sent.
    vtrd.terminate();
    // Waits for both, the exit and the answer: a vtrd that ended at once would drop the
    // connection, and the status would then not be 504.
    RunUntil([&] { return vtrd.state() == QProcess::NotRunning && inFlight->status != 0; });
    EXPECT_EQ(inFlight->status, 504) << inFlight->body.toStdString();
    // Makes sure that the child process is gone before its `QProcess` object is destroyed, even if
    // the orderly end failed.
    if (vtrd.state() != QProcess::NotRunning) {
        vtrd.kill();
        vtrd.waitForFinished(5000);
    }
    // Checked along with the exit code because the code means nothing after a crash.
    EXPECT_EQ(vtrd.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(vtrd.exitCode(), 0);
}

TEST(ServiceSettings, ClientRangesMatchTheirLeadingBits) {
    std::vector<ClientRange> ranges;
    QString error;
    ASSERT_TRUE(
        ParseClientRanges(QStringLiteral(" 10.1.2.3, ,192.168.7.0/24,0.0.0.0/0"), &ranges, &error))
        << error.toStdString();
    // Blanks around an item are ignored and the empty item between the two commas is skipped,
    // which leaves three ranges.
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_TRUE(ranges[0].contains(0x0A010203));
    EXPECT_FALSE(ranges[0].contains(0x0A010204));
    EXPECT_TRUE(ranges[1].contains(0xC0A807FE));
    EXPECT_FALSE(ranges[1].contains(0xC0A808FE));
    // A prefix of 0 compares no bits, so it matches any address, here 127.0.0.1.
    EXPECT_TRUE(ranges[2].contains(0x7F000001));
    // An empty text is valid and means no ranges. The vector still held three, so this also shows
    // that old results are removed.
    EXPECT_TRUE(ParseClientRanges(QString(), &ranges, &error));
    EXPECT_TRUE(ranges.empty());
}

TEST(ServiceSettings, TheVtrdSectionIsReadAndShownWithItsSection) {
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("vtrtool.ini")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[vtrd]\nlisten = 127.0.0.5:8080\npollIntervalS = 5\ntokensFile = t\n");
    file.close();
    const InstallationSettings s = InstallationSettings::loadFile(file.fileName());
    EXPECT_EQ(s.serviceListen, "127.0.0.5:8080");
    EXPECT_EQ(s.servicePollIntervalS, 5);
    // The file says just `t`; the loader turns it into a path in the directory of the settings
    // file, not in the working directory.
    EXPECT_EQ(s.serviceTokensFile, dir.filePath(QStringLiteral("t")));
    EXPECT_TRUE(s.serviceAuditLog.isEmpty());
    bool shown = false;
    for (const SettingEntry& e : s.entries()) {
        if (e.key == QLatin1String("listen")) {
            shown = true;
            EXPECT_EQ(e.section, "vtrd");
            EXPECT_EQ(e.source.line, 2);
        }
    }
    // Without the flag, the test would pass if no entry had the key `listen`, as the checks in the
    // loop would never run.
    EXPECT_TRUE(shown);
    EXPECT_EQ(InstallationSettings::defaults().serviceListen, "127.0.0.1:16421");
    EXPECT_EQ(InstallationSettings::defaults().servicePollIntervalS, 30);

    // Each text is tried alone in a file, so the error can be traced to it. Among them are a
    // missing port, port 0, a host name in place of an address, an address part above 255, a
    // prefix above 32, an empty prefix, an unclosed quote and a control character. In the last one
    // the hex escape ends before the "p", which is not a hex digit.
    for (const char* bad : {"listen = 127.0.0.1", "listen = 127.0.0.1:0", "listen = host:80",
                            "pollIntervalS = 0", "cipherKeyText = x", "insecure = maybe",
                            "pdudaemonClients = 10.0.0.256", "pdudaemonClients = 10.0.0.0/33",
                            "pdudaemonClients = 10.0.0.0/", "pdudaemonClients = lab",
                            "passwordScript = get-pass 'rack", "passwordScript = get\x01pass"}) {
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray("[vtrd]\n") + bad + "\n");
        file.close();
        EXPECT_THROW(InstallationSettings::loadFile(file.fileName()), SettingsError) << bad;
    }
}

// The lab endpoint, as lab automation speaks it: a plain GET with the bar and the outlet in the
// query, answered in text once the switching has ended.
class LabEndpointTest : public ServiceTest {
  protected:
    // The base fixture is set up first, then the client range and the aliases are filled in for
    // `startService()` to use. The range covers all of loopback. `web01` joins outlet 5 of both
    // bars, while `db01` is a single outlet, so the tests can tell the two kinds apart.
    void SetUp() override {
        ServiceTest::SetUp();
        labClients_ = QStringLiteral("127.0.0.0/8");
        aliases_ = {{QStringLiteral("web01"), QStringLiteral("Rack A:5 + Rack B:5"), {}},
                    {QStringLiteral("db01"), QStringLiteral("Rack B:6"), {}}};
    }

    // The outlet commands a simulated bar carried out, in order: "on 3", "off 3", ...
    static QStringList switches(const SimulatedDevice& device) {
        QStringList done;
        for (const RequestLogEntry& entry : device.log().entries()) {
            // Skips everything but the outlet commands the bar answered, such as status reads and
            // commands that were not carried out.
            if (entry.command != 'C' || entry.outcome != RequestLogEntry::Outcome::Answered)
                continue;
            const char* action = entry.actionOrSection == Protocol::kActionOn    ? "on"
                                 : entry.actionOrSection == Protocol::kActionOff ? "off"
                                                                                 : "other";
            for (int k = 1; k <= 8; ++k) {
                // Bit k-1 stands for outlet k: a mask of 0x04 gives k = 3 and so "on 3". A command
                // for several outlets yields one entry for each, in rising order.
                if (entry.maskOrIndex & (1 << (k - 1)))
                    done << QStringLiteral("%1 %2").arg(QLatin1String(action)).arg(k);
            }
        }
        return done;
    }
};

TEST_F(LabEndpointTest, AnswersAsLabClientsExpect) {
    startService();
    struct Case {
        QByteArray method;
        QString target;
        int status;
        QByteArray bodyStart;
    };
    // The order matters: outlet 3 is switched on by name and then off by address, and the final
    // state depends on it. "Rack+A" shows that a plus sign is read as a space, and "03" that a
    // leading zero is accepted. Errors in the query are answered 500 on this endpoint, where the
    // `/api/v1` paths use 400 or 404.
    const Case cases[] = {
        {"GET", "/power/control/on?hostname=Rack+A&port=3", 200, "OK - accepted request\n"},
        {"HEAD", "/power/control/off?hostname=127.0.0.2&port=03", 200, ""},
        {"GET", "/power/control/on?alias=db01", 200, "OK - accepted request\n"},
        {"POST", "/power/control/on?hostname=Rack%20A&port=3", 405, ""},
        {"GET", "/power/control/toggle?hostname=Rack%20A&port=3", 404, ""},
        {"GET", "/power/on?hostname=Rack%20A&port=3", 404, ""},
        {"GET", "/power/control/on?hostname=Nowhere&port=3", 500, "Invalid request"},
        {"GET", "/power/control/on?hostname=Rack%20A", 500, "Invalid request"},
        {"GET", "/power/control/on?port=3", 500, "Invalid request"},
        {"GET", "/power/control/on?hostname=Rack%20A&port=9", 500, "Invalid request"},
        {"GET", "/power/control/on?alias=db01&port=3", 500, "Invalid request"},
        {"GET", "/power/control/on?alias=nosuch", 500, "Invalid request"},
        {"GET", "/power/control/reboot?hostname=Rack%20A&port=3&delay=x", 500, "Invalid request"},
        {"GET", "/power/control/reboot?hostname=Rack%20A&port=3&delay=601", 500, "Invalid request"},
    };
    for (const Case& c : cases) {
        const Http http = call(c.method, c.target, QByteArray());
        EXPECT_EQ(http.status, c.status) << c.method.constData() << " " << c.target.toStdString()
                                         << ": " << http.body.toStdString();
        EXPECT_TRUE(http.body.startsWith(c.bodyStart))
            << c.target.toStdString() << ": " << http.body.toStdString();
    }
    EXPECT_EQ(devices_[0]->outletState(3), kOutletStateOff);  // on, then off by its address
    EXPECT_EQ(devices_[1]->outletState(6), kOutletStateOn);
    // The full lists are compared, so a refused row that still sent a command to a bar would show
    // up here.
    EXPECT_EQ(switches(*devices_[0]), (QStringList{"on 3", "off 3"}));
    EXPECT_EQ(switches(*devices_[1]), QStringList{"on 6"});
    const QByteArray log = auditLog();
    // The pattern stops at the duration, which varies. It matches across fields because the JSON
    // keys are written in alphabetical order; the next pattern picks up the rest of the record
    // after that value.
    EXPECT_TRUE(log.contains(R"("action":"on","bar":"Rack A","client":"127.0.0.1","durationMs":)"))
        << log.toStdString();
    EXPECT_TRUE(log.contains(R"("outlets":"3","result":"ok","time")")) << log.toStdString();
    EXPECT_TRUE(log.contains(R"("result":"usage")")) << log.toStdString();
}

TEST_F(LabEndpointTest, RebootsOutletsOnEveryBarOfAnAliasOffThenOn) {
    startService();
    // The outlets start as on, so that switching them off is a real change.
    devices_[0]->setOutletState(5, kOutletStateOn);
    devices_[1]->setOutletState(5, kOutletStateOn);
    QElapsedTimer took;
    took.start();
    const Http http =
        call("GET", QStringLiteral("/power/control/reboot?alias=web01&delay=1"), QByteArray());
    ASSERT_EQ(http.status, 200) << http.body.toStdString();
    // The answer comes after the whole reboot, so the time until then includes the pause of one
    // second.
    EXPECT_GE(took.elapsed(), 1000);  // the delay between off and on
    // Both bars of the alias must have received "off" and then "on", exactly once each.
    for (SimulatedDevice* device : devices_) {
        EXPECT_EQ(switches(*device), (QStringList{"off 5", "on 5"}));
        EXPECT_EQ(device->outletState(5), kOutletStateOn);
    }
    // One audit line for the whole reboot.
    const QByteArray log = auditLog();
    EXPECT_EQ(log.count('\n'), 1) << log.toStdString();
    EXPECT_TRUE(log.contains(R"("action":"reboot","bar":"Rack A + Rack B")")) << log.toStdString();
}

// A bar that fails is reported as 504 with the name of the bar, which separates it from the 500
// "Invalid request" for a query that cannot be carried out.
TEST_F(LabEndpointTest, AFailedSwitchIsAServerErrorWithItsReason) {
    SimFaults silent;
    silent.reply = SimFaults::Reply::None;
    devices_[1]->setFaults(silent);
    startService();
    const Http http =
        call("GET", QStringLiteral("/power/control/on?hostname=Rack%20B&port=2"), QByteArray());
    EXPECT_EQ(http.status, 504) << http.body.toStdString();
    EXPECT_TRUE(http.body.startsWith("Failed: Rack B: ")) << http.body.toStdString();
    EXPECT_TRUE(auditLog().contains(R"("result":"timeout")")) << auditLog().toStdString();
}

TEST_F(LabEndpointTest, IsOffWithoutClientsAndRefusesOtherClients) {
    // Undoes the range from `SetUp()`. Without a client range the path is answered 404, like one
    // that does not exist.
    labClients_.clear();
    startService();
    EXPECT_EQ(
        call("GET", QStringLiteral("/power/control/on?hostname=Rack%20A&port=3"), QByteArray())
            .status,
        404);
    // The first service is destroyed before the second starts, so that it no longer holds its port
    // or its files.
    service_.reset();
    labClients_ = QStringLiteral("10.1.2.3, 192.168.7.0/24");
    startService();
    const Http http =
        call("GET", QStringLiteral("/power/control/on?hostname=Rack%20A&port=3"), QByteArray());
    EXPECT_EQ(http.status, 403) << http.body.toStdString();
    // The refusal comes before any command to the bar.
    EXPECT_TRUE(switches(*devices_[0]).isEmpty());
    EXPECT_TRUE(auditLog().contains(R"("result":"forbidden")"));
}

// The lab's own client, unchanged: it always speaks to port 16421 of the address it is given,
// so this vtrd listens there on a loopback address of its own.
TEST_F(LabEndpointTest, PduclientSwitchesAndSeesFailures) {
    // An external program, so the test is skipped and not failed where it is missing.
    const QString pduclient = QStandardPaths::findExecutable(QStringLiteral("pduclient"));
    if (pduclient.isEmpty())
        GTEST_SKIP() << "pduclient is not installed (Debian package pdudaemon-client)";
    const qint64 pid = QCoreApplication::applicationPid();
    // The address is derived from the process id, so that test processes running side by side
    // rarely share one while the port is fixed. For pid 4660 (0x1234) the parts are 0x12 = 18 and
    // (0x34 & 0xFE) | 1 = 53, giving 127.64.18.53. The last part is always odd and therefore never
    // 0.
    listenHost_ = QStringLiteral("127.64.%1.%2").arg((pid >> 8) & 0xFF).arg((pid & 0xFE) | 1);
    listenPort_ = 16421;
    startService();
    // Runs the client with the event loop going, because the service in this process has to answer
    // it, and returns its exit code and output. A client that hangs is killed so that the test can
    // go on.
    const auto run = [&](const QStringList& args) {
        QProcess client;
        client.start(
            pduclient,
            QStringList{QStringLiteral("-H"), QStringLiteral("--daemon"), listenHost_} + args);
        RunUntil([&] { return client.state() == QProcess::NotRunning; });
        if (client.state() != QProcess::NotRunning) {
            client.kill();
            client.waitForFinished(5000);
        }
        return std::make_pair(client.exitCode(), client.readAllStandardOutput());
    };
    auto [code, out] =
        run({QStringLiteral("--hostname"), QStringLiteral("Rack A"), QStringLiteral("--port"),
             QStringLiteral("3"), QStringLiteral("--command"), QStringLiteral("on")});
    EXPECT_EQ(code, 0) << out.toStdString();
    EXPECT_EQ(devices_[0]->outletState(3), kOutletStateOn);

    std::tie(code, out) =
        run({QStringLiteral("--hostname"), QStringLiteral("127.0.0.3"), QStringLiteral("--port"),
             QStringLiteral("4"), QStringLiteral("--command"), QStringLiteral("reboot"),
             QStringLiteral("--delay"), QStringLiteral("1")});
    EXPECT_EQ(code, 0) << out.toStdString();
    // The reboot arrives as two commands in this order, and the exit code above was given after
    // both were carried out.
    EXPECT_EQ(switches(*devices_[1]), (QStringList{"off 4", "on 4"}));

    std::tie(code, out) =
        run({QStringLiteral("--hostname"), QStringLiteral("Nowhere"), QStringLiteral("--port"),
             QStringLiteral("1"), QStringLiteral("--command"), QStringLiteral("off")});
    // The service answers an unknown bar with an error, which the client reports to its caller
    // through this exit code.
    EXPECT_EQ(code, 127) << out.toStdString();

    // A bar that does not answer: the client hears of the failure.
    SimFaults silent;
    // Set this late because the reboot above still needed a Rack B that answers.
    silent.reply = SimFaults::Reply::None;
    devices_[1]->setFaults(silent);
    std::tie(code, out) =
        run({QStringLiteral("--hostname"), QStringLiteral("Rack B"), QStringLiteral("--port"),
             QStringLiteral("2"), QStringLiteral("--command"), QStringLiteral("on")});
    EXPECT_EQ(code, 127) << out.toStdString();
}

}  // namespace
