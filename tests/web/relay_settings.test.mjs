// The broker's relay servers as the page takes them, and their refresh before a connection.
import assert from "node:assert/strict";
import { test } from "node:test";

import { parseBrokerIceServers, RelaySettings } from "../../broker/web/relay_settings.js";

const server = { urls: ["turn:10.0.0.1:3478"], username: "1700000600:NC-1", credential: "c" };
const relayMembers = (fields = {}) => ({ iceServers: [server], iceExpiresAt: 1700000600, iceTtlSeconds: 600, ...fields });

// A clock and timers the test moves by hand.
function fakeEnv() {
  const timers = new Map();
  let next = 1;
  return {
    time: 0,
    now() {
      return this.time;
    },
    setTimeout: (f, ms) => {
      timers.set(next, { f, ms });
      return next++;
    },
    clearTimeout: (id) => timers.delete(id),
    fireAll: () => {
      for (const [id, { f }] of [...timers]) {
        timers.delete(id);
        f();
      }
    },
  };
}

test("the relay members are taken only when every rule holds", () => {
  assert.equal(parseBrokerIceServers({ type: "registered" }), undefined);
  assert.deepEqual(parseBrokerIceServers(relayMembers()), { servers: [server], ttlSeconds: 600 });
  assert.deepEqual(parseBrokerIceServers(relayMembers({ iceServers: [{ ...server, urls: "TURNS:h" }] })).servers[0].urls,
    ["TURNS:h"]);
  for (const fields of [
    { iceServers: [] },
    { iceServers: [{ ...server, urls: ["stun:h"] }] },
    { iceServers: [{ ...server, username: "" }] },
    { iceServers: [{ ...server, urls: ["turn:a b"] }] },
    { iceServers: [{ ...server, credential: "x".repeat(513) }] },
    { iceServers: ["turn:h"] },
    { iceTtlSeconds: 59 },
    { iceTtlSeconds: 600.5 },
    { iceExpiresAt: 0 },
  ]) {
    assert.throws(() => parseBrokerIceServers(relayMembers(fields)), /TURN configuration is invalid/u, JSON.stringify(fields));
  }
});

test("a registration without relay servers falls back to none, and invalid ones change nothing", () => {
  const relay = new RelaySettings(fakeEnv());
  assert.equal(relay.applyRegistration({ ...relayMembers(), turnRestEnabled: true }), true);
  assert.deepEqual(relay.iceServers, [server]);
  assert.equal(relay.apply(relayMembers({ iceTtlSeconds: 1 }), false), false);
  assert.deepEqual(relay.iceServers, [server]);
  assert.equal(relay.apply({ type: "ice.config" }, false), false);
  assert.equal(relay.applyRegistration({ type: "registered" }), true);
  assert.deepEqual(relay.iceServers, []);
});

test("stale credentials are refreshed once before a connection, and a refresh that never comes fails", async () => {
  const env = fakeEnv();
  const relay = new RelaySettings(env);
  let asked = 0;
  const request = () => asked++;
  assert.equal(await relay.ensureFresh(request), true, "nothing to renew without the broker's relay");
  relay.applyRegistration({ ...relayMembers(), turnRestEnabled: true });
  assert.equal(await relay.ensureFresh(request), true);
  assert.equal(asked, 0, "fresh credentials need no refresh");

  env.time = 600000 - 30000;  // within the margin of their end
  const refreshed = relay.ensureFresh(request);
  assert.equal(asked, 1);
  env.time += 1;
  relay.apply(relayMembers(), false);
  assert.equal(await refreshed, true);

  env.time += 600000;
  const late = relay.ensureFresh(request);
  env.fireAll();
  assert.equal(await late, false);
  const broken = relay.ensureFresh(request);
  relay.apply(relayMembers({ iceServers: [] }), false);
  assert.equal(await broken, false, "invalid settings end the wait at once");
  assert.equal(asked, 3);
});
