#!/usr/bin/env python3
"""vtrd as a Python client sees it: the API and the lab endpoint through the requests library,
against two simulated bars that vtrctl recorded in a device list, everything on loopback.

    api_clients_test.py VTRSIM VTRCTL VTRD
"""
import json
import os
import signal
import sys
import time
import unittest

import requests
from vtrd_fleet import BOUND_S, VtrdFleet

VTRSIM, VTRCTL, VTRD = sys.argv[1:4]
TOKENS = {"viewer": ("read", "rd-5c1f0e7a22"), "ops": ("operate", "op-93b0d6e4f1"),
          "root": ("admin", "ad-0a7e5c3b98")}


def wait_for(predicate, what):
    end = time.monotonic() + BOUND_S
    while time.monotonic() < end:
        if predicate():
            return
        time.sleep(0.05)
    raise AssertionError("not within %d s: %s" % (BOUND_S, what))


class VtrdForPythonClients(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.fleet = VtrdFleet(VTRSIM, VTRCTL, VTRD, TOKENS, "pdudaemonClients = 127.0.0.1\n")
        cls.dir = cls.fleet.dir
        cls.base = cls.fleet.base
        cls.vtrctl = cls.fleet.vtrctl
        cls.outlet_on = cls.fleet.outlet_on
        try:
            cls.fleet.start_sim("address=127.0.0.2,model=Vtr-2U20-M,name=Rack 2",
                                "address=127.0.0.3,model=Vtr-U15,name=Lab Bench,outlets=1234")
            cls.fleet.add_bars(("Rack 2", "127.0.0.2"), ("Lab Bench", "127.0.0.3"))
            cls.fleet.start_vtrd()
            cls.vtrd = cls.fleet.vtrd
        except BaseException:
            cls.fleet.close()
            raise

    @classmethod
    def tearDownClass(cls):
        cls.fleet.close()

    def api(self, method, path, token="ops", **kwargs):
        headers = kwargs.pop("headers", {})
        if token:
            headers["Authorization"] = "Bearer " + TOKENS[token][1]
        return requests.request(method, self.base + path, headers=headers, timeout=BOUND_S,
                                **kwargs)


    def test_health_and_who_is_asking(self):
        self.assertEqual(requests.get(self.base + "/healthz", timeout=BOUND_S).json(),
                         {"status": "ok"})
        for name, (role, _) in TOKENS.items():
            self.assertEqual(self.api("GET", "/api/v1/whoami", name).json(),
                             {"name": name, "role": role})

    def test_lists_the_bars_the_poller_reached(self):
        def both_reachable():
            bars = self.api("GET", "/api/v1/bars", "viewer").json()
            return len(bars) == 2 and all(bar["reachable"] for bar in bars)
        wait_for(both_reachable, "both bars answered a poll")
        bars = self.api("GET", "/api/v1/bars", "viewer").json()
        self.assertEqual([bar["host"] for bar in bars], ["Rack 2", "Lab Bench"])
        self.assertEqual(len(bars[1]["outlets"]), 4)
        self.assertIsNotNone(bars[0]["age"])
        one = self.api("GET", "/api/v1/bars/Lab%20Bench", "viewer", params={"fresh": "1"})
        self.assertEqual(one.status_code, 200)
        self.assertEqual(one.json()["address"], "127.0.0.3")

    def test_switches_and_reboots_for_operators_only(self):
        refused = self.api("POST", "/api/v1/bars/Rack%202/outlets/3/on", "viewer")
        self.assertEqual(refused.status_code, 403)
        self.assertEqual(refused.json()["error"]["kind"], "forbidden")
        self.assertEqual(self.api("POST", "/api/v1/bars/Rack%202/outlets/3/on", None).status_code,
                         401)
        on = self.api("POST", "/api/v1/bars/Rack%202/outlets/3/on", params={"wait": "1"})
        self.assertEqual(on.status_code, 200, on.text)
        self.assertEqual(on.json()["action"]["name"], "on")
        self.assertTrue(on.json()["settled"])
        self.assertTrue(self.outlet_on("Rack 2", 3))
        missing = self.api("POST", "/api/v1/bars/Lab%20Bench/outlets/7/on")
        self.assertEqual(missing.status_code, 404, missing.text)
        self.assertEqual(missing.json()["error"]["kind"], "not-found")
        reboot = self.api("POST", "/api/v1/bars/127.0.0.3/reboot")
        self.assertEqual(reboot.status_code, 200, reboot.text)
        self.assertEqual(reboot.json()["host"], "Lab Bench")

    def test_configuration_for_admins_as_vtrctl_downloads_it(self):
        self.assertEqual(self.api("GET", "/api/v1/bars/Rack%202/configuration").status_code, 403)
        got = self.api("GET", "/api/v1/bars/Rack%202/configuration", "root")
        self.assertEqual(got.status_code, 200)
        self.assertEqual(got.headers["Content-Type"], "application/octet-stream")
        target = os.path.join(self.dir.name, "rack2.vtrcfg")
        self.vtrctl("download", "Rack 2", "-o", target, "--force")
        with open(target, "rb") as f:
            self.assertEqual(got.content, f.read())
        described = self.api("GET", "/api/v1/bars/Rack%202/configuration", "root",
                             headers={"Accept": "application/json"})
        self.assertIsInstance(described.json(), dict)
        self.assertNotIn(b"setup", described.content)

    def test_lab_endpoint(self):
        off = requests.get(self.base + "/power/control/off",
                           params={"hostname": "Lab Bench", "port": "2"}, timeout=BOUND_S)
        self.assertEqual((off.status_code, off.text), (200, "OK - accepted request\n"))
        self.assertFalse(self.outlet_on("Lab Bench", 2))
        bad = requests.get(self.base + "/power/control/on", params={"hostname": "Nowhere",
                                                                    "port": "1"}, timeout=BOUND_S)
        self.assertEqual(bad.status_code, 500)
        self.assertTrue(bad.text.startswith("Invalid request"))

    def test_audit_log_has_no_secrets(self):
        self.api("POST", "/api/v1/bars/Rack%202/outlets/5/off")
        with open(os.path.join(self.dir.name, "audit.log")) as f:
            text = f.read()
        lines = [json.loads(line) for line in text.splitlines()]
        self.assertTrue(any(line["action"] == "off" and line["token"] == "ops" for line in lines))
        for _, secret in TOKENS.values():
            self.assertNotIn(secret, text)
        self.assertNotIn("setup", text)

    def test_zz_sigterm_ends_it_with_zero(self):
        self.vtrd.send_signal(signal.SIGTERM)
        self.assertEqual(self.vtrd.wait(BOUND_S), 0)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1], verbosity=2)
