// The fleet page: every bar of vtrd with its outlets, followed by asking GET /api/v1/bars every
// few seconds. Whatever a bar or vtrd says is shown as text (textContent), never as markup. The
// token stays in this tab's sessionStorage and goes only into the Authorization header.
"use strict";

(() => {
  const TOKEN_KEY = "vtrd-token";
  const POLL_MS = 3000;
  const LIST_TIMEOUT_MS = 15000;
  const ACTION_TIMEOUT_MS = 90000;
  const CONFIGURATION_TIMEOUT_MS = 600000;
  // A reading at this share of the model's rating or above stands out.
  const HIGH_SHARE = 0.8;
  const ROLES = ["read", "operate", "admin"];

  const $ = (id) => document.getElementById(id);
  let token = null;
  let role = null;
  let pollTimer = null;
  let polling = false;
  let pollAgain = false;
  let nextId = 0;
  const cards = new Map(); // "name\0address" -> card

  class ApiError extends Error {
    constructor(status, kind, message) {
      super(message);
      this.status = status;
      this.kind = kind;
    }
  }

  // Sets a text only when it changes, so that live regions speak only of changes.
  function setText(node, text) {
    if (node.textContent !== text) node.textContent = text;
  }

  function el(tag, className, text) {
    const node = document.createElement(tag);
    if (className) node.className = className;
    if (text !== undefined) node.textContent = text;
    return node;
  }

  function may(needed) {
    return ROLES.indexOf(role) >= ROLES.indexOf(needed);
  }

  async function api(path, { method = "GET", accept = "application/json",
                             timeoutMs = LIST_TIMEOUT_MS } = {}) {
    const controller = new AbortController();
    const timer = setTimeout(() => controller.abort(), timeoutMs);
    try {
      let response;
      try {
        response = await fetch(path, {
          method,
          headers: { Authorization: "Bearer " + token, Accept: accept },
          signal: controller.signal,
          cache: "no-store",
          credentials: "omit",
        });
      } catch (e) {
        throw controller.signal.aborted
          ? new ApiError(0, "timeout", "vtrd did not answer in time")
          : new ApiError(0, "connection", "vtrd cannot be reached");
      }
      if (!response.ok) {
        let kind = "http " + response.status;
        let message = response.statusText || "refused";
        try {
          const body = await response.json();
          if (body && body.error) {
            kind = String(body.error.kind);
            message = String(body.error.message);
          }
        } catch (e) {
          // Not the API's JSON: the status says enough.
        }
        throw new ApiError(response.status, kind, message);
      }
      return response;
    } finally {
      clearTimeout(timer);
    }
  }

  function showProblem(text) {
    setText($("problem"), text);
  }

  // ---- Signing in and out ------------------------------------------------------------------

  function showSignIn() {
    $("sign-in").hidden = false;
    $("fleet").hidden = true;
    $("who").hidden = true;
    $("sign-out").hidden = true;
    $("token").value = "";
    $("token").focus();
  }

  function forget() {
    token = null;
    role = null;
    sessionStorage.removeItem(TOKEN_KEY);
    clearTimeout(pollTimer);
    pollTimer = null;
    for (const card of cards.values()) card.root.remove();
    cards.clear();
    showSignIn();
  }

  async function signIn(candidate) {
    token = candidate;
    let who;
    try {
      who = await (await api("/api/v1/whoami")).json();
    } catch (e) {
      forget();
      showProblem(e.status === 401
        ? `The token was not accepted (${e.message}). Check it and sign in again.`
        : `Cannot sign in (${e.kind}): ${e.message}`);
      return;
    }
    role = String(who.role);
    sessionStorage.setItem(TOKEN_KEY, candidate);
    showProblem("");
    setText($("who"), `Signed in as ${who.name} (${role})`);
    $("who").hidden = false;
    $("sign-out").hidden = false;
    $("sign-in").hidden = true;
    $("fleet").hidden = false;
    $("filter").focus();
    poll();
  }

  // ---- Following the fleet -----------------------------------------------------------------

  async function poll() {
    clearTimeout(pollTimer);
    pollTimer = null;
    if (polling) {
      pollAgain = true;
      return;
    }
    polling = true;
    const asked = token;
    try {
      const bars = await (await api("/api/v1/bars")).json();
      if (token !== asked) return;
      render(Array.isArray(bars) ? bars : []);
      showProblem("");
    } catch (e) {
      if (token !== asked) return;
      if (e.status === 401) {
        forget();
        showProblem(`The token is no longer accepted (${e.message}). Sign in again.`);
        return;
      }
      showProblem(`The list could not be brought up to date (${e.kind}): ${e.message}. ` +
                  "Trying again.");
    } finally {
      polling = false;
      // A poll asked for meanwhile (after an action, or by a new sign-in) comes at once.
      if (token !== null && (token === asked || pollAgain))
        pollTimer = setTimeout(poll, pollAgain ? 0 : POLL_MS);
      pollAgain = false;
    }
  }

  function ago(seconds) {
    const s = Math.max(0, Math.round(seconds));
    if (s < 60) return `${s} s ago`;
    if (s < 3600) return `${Math.floor(s / 60)} min ago`;
    if (s < 86400) return `${Math.floor(s / 3600)} h ${Math.floor((s % 3600) / 60)} min ago`;
    return `${Math.floor(s / 86400)} days ago`;
  }

  function amperes(value) {
    return `${Number(value).toFixed(1)} A`;
  }

  function render(bars) {
    const container = $("bars");
    const seen = new Set();
    bars.forEach((bar, index) => {
      const key = `${bar.host}\u0000${bar.address}`;
      seen.add(key);
      let card = cards.get(key);
      if (!card) {
        card = makeCard(bar);
        cards.set(key, card);
      }
      updateCard(card, bar);
      // Moved only when out of place: moving a card would take the focus from its buttons.
      if (container.children[index] !== card.root)
        container.insertBefore(card.root, container.children[index] || null);
    });
    for (const [key, card] of cards) {
      if (!seen.has(key)) {
        card.root.remove();
        cards.delete(key);
      }
    }
    applyFilter();
  }

  function makeCard(bar) {
    const id = `bar-${++nextId}`;
    const card = { name: String(bar.host), address: bar.address === null ? "" : String(bar.address),
                   outlets: new Map(), outletKey: "" };
    card.root = el("article", "bar");
    card.root.dataset.bar = card.name;
    card.root.setAttribute("aria-labelledby", id);
    const title = el("h3", "", card.name);
    title.id = id;
    const facts = el("p", "facts");
    card.addressText = el("span", "address", card.address || "no address");
    card.reach = el("span", "reach");
    card.mark = el("span", "mark", "waiting for a reboot");
    facts.append(card.addressText, " · ", card.reach, " ", card.mark);
    card.error = el("p", "error");
    card.currents = el("div", "currents");
    card.list = el("ul", "outlets");
    card.list.setAttribute("aria-label", `Outlets of ${card.name}`);
    const actions = el("div", "bar-actions");
    if (may("operate")) {
      const reboot = el("button", "danger", "Reboot");
      reboot.type = "button";
      reboot.dataset.action = "reboot";
      reboot.setAttribute("aria-label", `Reboot ${card.name}`);
      reboot.addEventListener("click", () => rebootBar(card, reboot));
      actions.append(reboot);
    }
    if (may("admin")) {
      const download = el("button", "", "Download configuration");
      download.type = "button";
      download.dataset.action = "configuration";
      download.setAttribute("aria-label", `Download the configuration of ${card.name}`);
      download.addEventListener("click", () => downloadConfiguration(card, download));
      actions.append(download);
    }
    card.result = el("span", "result");
    card.result.setAttribute("role", "status");
    card.result.setAttribute("aria-live", "polite");
    actions.append(card.result);
    card.root.append(title, facts, card.error, card.currents, card.list, actions);
    return card;
  }

  function updateCard(card, bar) {
    const age = typeof bar.age === "number" ? bar.age : null;
    card.root.classList.toggle("unreachable", !bar.reachable);
    card.reach.classList.toggle("down", !bar.reachable);
    if (bar.reachable) setText(card.reach, `reachable, answered ${ago(age || 0)}`);
    else if (age === null) setText(card.reach, "unreachable, never answered");
    else setText(card.reach, `unreachable, last answer ${ago(age)}`);
    card.mark.hidden = !bar.rebootPending;
    const error = !bar.reachable && bar.error ? `${bar.error.kind}: ${bar.error.message}` : "";
    setText(card.error, error);
    card.error.hidden = !error;

    const rating = typeof bar.rating === "number" && bar.rating > 0 ? bar.rating : null;
    const inputs = [["A", bar.currentA], ["B", bar.currentB]]
      .filter(([, value]) => typeof value === "number");
    let high = false;
    const rows = inputs.map(([input, value]) => {
      const row = el("div", "current");
      const reads = rating !== null && value >= HIGH_SHARE * rating;
      high = high || reads;
      row.append(el("span", "label", `Input ${input}`));
      if (rating !== null) {
        const meter = el("meter");
        meter.min = 0;
        meter.max = rating;
        meter.high = HIGH_SHARE * rating;
        meter.optimum = 0;
        meter.value = Math.min(value, rating);
        meter.setAttribute("aria-label", `Input ${input} of ${card.name}`);
        row.append(meter, el("span", "value", `${amperes(value)} of ${amperes(rating)}`));
      } else {
        row.append(el("span", "value", `${amperes(value)} (rating not known)`));
      }
      if (reads) row.append(el("span", "alarm", "reads high"));
      return row;
    });
    card.root.classList.toggle("high", high);
    const currentsKey = JSON.stringify([inputs, rating]);
    if (card.currentsKey !== currentsKey) {
      card.currentsKey = currentsKey;
      card.currents.replaceChildren(...rows);
    }
    updateOutlets(card, Array.isArray(bar.outlets) ? bar.outlets : []);
  }

  function outletLabel(outlet) {
    return outlet.name ? `outlet ${outlet.outlet} "${outlet.name}"` : `outlet ${outlet.outlet}`;
  }

  function updateOutlets(card, outlets) {
    const key = outlets.map((o) => o.outlet).join(",");
    if (key !== card.outletKey) {
      card.outletKey = key;
      card.outlets.clear();
      card.list.replaceChildren(...outlets.map((o) => makeOutlet(card, o)));
    }
    for (const outlet of outlets) {
      const row = card.outlets.get(outlet.outlet);
      row.outlet = outlet;
      setText(row.name, String(outlet.name));
      const state = outlet.state === null || outlet.state === undefined
        ? `code ${outlet.code}` : String(outlet.state);
      setText(row.state, state);
      row.state.className = "state " + (outlet.pending ? "pending" : outlet.on ? "on" : "off");
      for (const button of row.buttons) {
        button.setAttribute("aria-label",
                            `${button.textContent}: ${outletLabel(outlet)} of ${card.name}`);
      }
    }
  }

  function makeOutlet(card, outlet) {
    const row = { outlet, buttons: [] };
    row.root = el("li");
    row.root.dataset.outlet = String(outlet.outlet);
    row.name = el("span", "name");
    row.state = el("span", "state");
    row.root.append(el("span", "num", String(outlet.outlet)), row.name, row.state);
    if (may("operate")) {
      const actions = el("div", "actions");
      for (const [action, caption] of [["on", "On"], ["off", "Off"], ["cycle", "Cycle"]]) {
        const button = el("button", action === "on" ? "" : "danger", caption);
        button.type = "button";
        button.dataset.action = action;
        button.addEventListener("click", () => switchOutlet(card, row, action));
        row.buttons.push(button);
        actions.append(button);
      }
      row.root.append(actions);
    }
    row.result = el("span", "result");
    row.result.setAttribute("role", "status");
    row.result.setAttribute("aria-live", "polite");
    row.root.append(row.result);
    card.outlets.set(outlet.outlet, row);
    return row.root;
  }

  // ---- Actions -----------------------------------------------------------------------------

  function confirmAction(text, okCaption) {
    return new Promise((resolve) => {
      const dialog = $("confirm");
      const opener = document.activeElement;
      setText($("confirm-text"), text);
      setText($("confirm-ok"), okCaption);
      dialog.returnValue = "";
      dialog.addEventListener("close", () => {
        resolve(dialog.returnValue === "ok");
        if (opener && opener.isConnected) opener.focus();
      }, { once: true });
      dialog.showModal();
      $("confirm-cancel").focus();
    });
  }

  function barPath(card) {
    return `/api/v1/bars/${encodeURIComponent(card.name)}`;
  }

  function failure(e) {
    if (e.status === 401) {
      forget();
      showProblem(`The token is no longer accepted (${e.message}). Sign in again.`);
    }
    return `Failed (${e.kind}): ${e.message}`;
  }

  async function run(buttons, resultNode, busyText, work) {
    buttons.forEach((b) => { b.disabled = true; });
    resultNode.classList.remove("failed");
    setText(resultNode, busyText);
    try {
      setText(resultNode, await work());
    } catch (e) {
      resultNode.classList.add("failed");
      setText(resultNode, e instanceof ApiError ? failure(e) : `Failed: ${e.message}`);
    } finally {
      buttons.forEach((b) => { b.disabled = false; });
    }
  }

  // On and Off are answered once the outlet has settled; a cycle as soon as it has begun.
  const SWITCHING = {
    on: { asking: null, query: "?wait=1", busy: "Switching on…", done: "Switched on." },
    off: { asking: "Switch off", query: "?wait=1", busy: "Switching off…", done: "Switched off." },
    cycle: { asking: "Cycle", query: "", busy: "Cycling…", done: "Cycle started." },
  };

  async function switchOutlet(card, row, action) {
    const words = SWITCHING[action];
    if (words.asking) {
      const question = `${words.asking} ${outletLabel(row.outlet)} of bar "${card.name}"?`;
      if (!await confirmAction(question, words.asking)) return;
    }
    await run(row.buttons, row.result, words.busy, async () => {
      await api(`${barPath(card)}/outlets/${row.outlet.outlet}/${action}${words.query}`,
                { method: "POST", timeoutMs: ACTION_TIMEOUT_MS });
      poll();
      return words.done;
    });
  }

  async function rebootBar(card, button) {
    if (!await confirmAction(`Reboot bar "${card.name}"?`, "Reboot")) return;
    await run([button], card.result, "Rebooting…", async () => {
      await api(`${barPath(card)}/reboot`, { method: "POST", timeoutMs: ACTION_TIMEOUT_MS });
      poll();
      return "Reboot sent.";
    });
  }

  function fileNameOf(response, card) {
    const disposition = response.headers.get("Content-Disposition") || "";
    const match = /filename\*=UTF-8''([^;]+)/i.exec(disposition);
    if (match) {
      try {
        return decodeURIComponent(match[1]);
      } catch (e) {
        // A name that does not decode: the bar's own name below.
      }
    }
    return `${card.name.replace(/[^A-Za-z0-9._-]+/g, "_")}.vtrcfg`;
  }

  async function downloadConfiguration(card, button) {
    await run([button], card.result, "Downloading the configuration…", async () => {
      const response = await api(`${barPath(card)}/configuration`,
                                 { accept: "application/octet-stream",
                                   timeoutMs: CONFIGURATION_TIMEOUT_MS });
      const url = URL.createObjectURL(await response.blob());
      const link = el("a");
      link.href = url;
      link.download = fileNameOf(response, card);
      link.hidden = true;
      document.body.append(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      return `Configuration saved as ${link.download}.`;
    });
  }

  // ---- Filter ------------------------------------------------------------------------------

  function applyFilter() {
    const wanted = $("filter").value.trim().toLowerCase();
    let shown = 0;
    let down = 0;
    let high = 0;
    for (const card of cards.values()) {
      const match = !wanted || card.name.toLowerCase().includes(wanted) ||
                    card.address.toLowerCase().includes(wanted);
      card.root.hidden = !match;
      if (!match) continue;
      shown += 1;
      if (card.root.classList.contains("unreachable")) down += 1;
      if (card.root.classList.contains("high")) high += 1;
    }
    const parts = [wanted ? `${shown} of ${cards.size} bars shown` : `${cards.size} bars`];
    if (down) parts.push(`${down} unreachable`);
    if (high) parts.push(`${high} reading high`);
    setText($("summary"), parts.join(", "));
  }

  // ---- Start -------------------------------------------------------------------------------

  document.addEventListener("DOMContentLoaded", () => {
    $("sign-in").addEventListener("submit", (event) => {
      event.preventDefault();
      const candidate = $("token").value.trim();
      if (candidate) signIn(candidate);
    });
    $("sign-out").addEventListener("click", () => {
      forget();
      showProblem("");
    });
    $("filter").addEventListener("input", applyFilter);
    const kept = sessionStorage.getItem(TOKEN_KEY);
    if (kept) signIn(kept);
    else showSignIn();
  });
})();
