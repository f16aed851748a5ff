// The relay servers a new peer connection gets: none of this page's own, or the broker's
// short-lived TURN servers while they are fresh, and the one refresh that renews them before a
// connection is made.

import { isObject } from "./signal_messages.js";

const freshIceMarginMs = 30000;
const iceRefreshTimeoutMs = 5000;

function isTurnUrl(url) {
  if (typeof url !== "string" || /\s/u.test(url)) {
    return false;
  }
  const colon = url.indexOf(":");
  if (colon <= 0 || colon === url.length - 1) {
    return false;
  }
  const scheme = url.slice(0, colon).toLowerCase();
  return scheme === "turn" || scheme === "turns";
}

function urlList(value) {
  if (typeof value === "string") {
    return value.length > 0 ? [value] : [];
  }
  if (Array.isArray(value) && value.length <= 8) {
    const fine = value.every((u) => typeof u === "string" && u.length >= 1 && u.length <= 512);
    return fine ? value : [];
  }
  return [];
}

const limitedText = (value) => typeof value === "string" && value.length >= 1 && value.length <= 512;

// The broker's relay servers from "registered" or "ice.config": undefined when the message has
// none, the servers and their time to live when valid; throws when invalid.
export function parseBrokerIceServers(message) {
  if (!("iceServers" in message)) {
    return undefined;
  }
  const { iceServers, iceExpiresAt, iceTtlSeconds } = message;
  const valid =
    Array.isArray(iceServers) &&
    iceServers.length >= 1 &&
    iceServers.length <= 8 &&
    Number.isInteger(iceExpiresAt) &&
    iceExpiresAt > 0 &&
    Number.isInteger(iceTtlSeconds) &&
    iceTtlSeconds >= 60 &&
    iceTtlSeconds <= 604800;
  if (!valid) {
    throw new Error("The broker TURN configuration is invalid.");
  }
  const servers = iceServers.map((entry) => {
    const urls = isObject(entry) ? urlList(entry.urls) : [];
    if (urls.length === 0 || !urls.every(isTurnUrl) || !limitedText(entry.username) ||
        !limitedText(entry.credential)) {
      throw new Error("The broker TURN configuration is invalid.");
    }
    return { urls, username: entry.username, credential: entry.credential };
  });
  return { servers, ttlSeconds: iceTtlSeconds };
}

export class RelaySettings {
  iceServers = [];

  #env;
  #turnRestEnabled = false;
  #expiresAt = null;
  #pendingRefresh = null;

  // env: a millisecond clock and timers, as the session has them.
  constructor(env) {
    this.#env = env;
  }

  // The relay members of "registered" and whether the broker renews relay credentials. False
  // for invalid members, which change nothing.
  applyRegistration(message) {
    const acceptable = this.apply(message, true);
    this.#turnRestEnabled = message.turnRestEnabled === true;
    return acceptable;
  }

  // The relay members of "registered" or "ice.config". False for invalid members, which change
  // nothing, and for an "ice.config" without them.
  apply(message, registration) {
    let parsed;
    try {
      parsed = parseBrokerIceServers(message);
    } catch {
      this.failPendingRefresh();
      return false;
    }
    if (parsed === undefined) {
      if (!registration) {
        return false;
      }
      this.useCompiled();
    } else {
      this.iceServers = parsed.servers;
      this.#turnRestEnabled = true;
      this.#expiresAt = this.#env.now() + parsed.ttlSeconds * 1000;
    }
    this.#pendingRefresh?.resolve();
    return true;
  }

  // A browser has no relay of its own build: without the broker's, it connects directly.
  useCompiled() {
    this.iceServers = [];
    this.#turnRestEnabled = false;
    this.#expiresAt = null;
  }

  failPendingRefresh() {
    this.#pendingRefresh?.reject(new Error("The broker disconnected."));
  }

  // When the broker renews credentials and those in use are stale, asks with requestRefresh and
  // waits for fresh ones. False when none arrived.
  async ensureFresh(requestRefresh) {
    if (!this.#turnRestEnabled || this.#fresh) {
      return true;
    }
    let settle;
    const refreshed = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    const timer = this.#env.setTimeout(() => settle.reject(new Error("time-out")), iceRefreshTimeoutMs);
    this.#pendingRefresh = settle;
    try {
      requestRefresh();
      await refreshed;
    } catch {
      // Judged by freshness below.
    } finally {
      this.#env.clearTimeout(timer);
      this.#pendingRefresh = null;
    }
    return this.#fresh;
  }

  get #fresh() {
    return this.#expiresAt !== null && this.#expiresAt - this.#env.now() > freshIceMarginMs;
  }
}
