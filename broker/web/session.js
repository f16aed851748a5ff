// One viewer session from a web browser, speaking the program's own wire: registration with the
// broker as a viewer, the request for one device, the password proof, the WebRTC offer with a
// receive-only video transceiver and the control channel, and the commands sent on it. State
// changes are announced with a "change" event; the page reads the public fields.

import { createProof } from "./auth_crypto.js";
import * as control from "./control_protocol.js";

const registrationTimeoutMs = 10000;
const iceRefreshTimeoutMs = 5000;
const pasteTimeoutMs = 3000;
const freshIceMarginMs = 30000;
const reconnectDelaysMs = [1000, 2000, 4000, 8000, 16000, 30000];
const looseIdPattern = /^NC-[A-Z2-9]{5}-[A-Z2-9]{5}-[A-Z2-9]{3}$/u;

const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

// A text member: the string, null when missing or null; any other type makes the message
// malformed and stops its handling.
function text(message, key) {
  const value = message[key];
  if (value === undefined || value === null) {
    return null;
  }
  if (typeof value !== "string") {
    throw new Error("The broker sent a malformed message.");
  }
  return value;
}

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

export class ViewerSession extends EventTarget {
  stage = "starting";
  status = "";
  statusIsError = false;
  sawViewing = false;
  stream = null;

  #env;
  #socket = null;
  #registered = false;
  #closed = false;
  #reconnects = 0;
  #reconnectTimer = null;
  #targetId = null;
  #password = null;
  #sessionId = null;
  #epoch = 0; // raised at every session reset: late results of an old session are dropped
  #peer = null;
  #channel = null;
  #pendingCandidates = [];
  #remoteDescriptionSet = false;
  #iceServers = [];
  #turnRestEnabled = false;
  #iceExpiresAt = null;
  #pendingIceRefresh = null;
  #remoteControlEnabled = false;
  #remotePasteSupported = false;
  #nextSequence = 1;
  #pendingPastes = new Map();

  // env: brokerUrl, deviceId (this page's), subtle, and the browser's WebSocket,
  // RTCPeerConnection, a millisecond clock and timers, replaceable in tests.
  constructor(env) {
    super();
    this.#env = {
      WebSocket: globalThis.WebSocket,
      RTCPeerConnection: globalThis.RTCPeerConnection,
      now: () => performance.now(),
      setTimeout: (f, ms) => setTimeout(f, ms),
      clearTimeout: (t) => clearTimeout(t),
      ...env,
    };
  }

  get canSendRemoteControl() {
    return this.stage === "viewing" && this.#remoteControlEnabled && this.#channel?.readyState === "open";
  }

  get canPasteRemoteClipboard() {
    return this.canSendRemoteControl && this.#remotePasteSupported;
  }

  // Registers with the broker and asks for the device once registered.
  start(targetId, password) {
    const target = targetId.trim().toUpperCase();
    if (!looseIdPattern.test(target)) {
      return this.#setError("The remote ID is not in the expected Norvu Zedezar format.");
    }
    if (password.length === 0) {
      return this.#setError("Enter the remote device password.");
    }
    if (target === this.#env.deviceId) {
      return this.#setError("Choose a different device.");
    }
    this.#targetId = target;
    this.#password = password;
    this.#connect();
  }

  // Ends the session with the remote side told, and leaves the broker.
  close() {
    this.endSession(true);
    this.#closed = true;
    this.#env.clearTimeout(this.#reconnectTimer);
    const socket = this.#socket;
    this.#socket = null;
    socket?.close();
  }

  endSession(notifyRemote = true) {
    if (notifyRemote && this.#sessionId) {
      this.#trySend({ type: "session.end", sessionId: this.#sessionId });
    }
    this.#resetSession();
    if (this.#registered) {
      this.#publish("available", false, "Ready for secure connections");
    } else {
      this.#notify();
    }
  }

  sendTap(longPress, x, y) {
    this.#sendControl(control.tap(this.#nextSequence++, x, y, longPress));
  }

  sendSwipe(x1, y1, x2, y2, durationMs) {
    this.#sendControl(control.swipe(this.#nextSequence++, x1, y1, x2, y2, durationMs));
  }

  sendGlobalAction(action) {
    this.#sendControl(control.global(action, this.#nextSequence++));
  }

  // true when the remote side accepted the paste. Throws ControlArgumentError for text that
  // breaks the paste rules.
  async sendClipboardText(value) {
    if (!this.canPasteRemoteClipboard) {
      return false;
    }
    const message = control.pasteText(this.#nextSequence, value);
    const sequence = this.#nextSequence++;
    const answer = new Promise((resolve) => {
      const timer = this.#env.setTimeout(() => resolve(false), pasteTimeoutMs);
      this.#pendingPastes.set(sequence, (accepted) => {
        this.#env.clearTimeout(timer);
        resolve(accepted);
      });
    });
    if (!this.#sendControl(message)) {
      this.#pendingPastes.delete(sequence);
      return false;
    }
    const accepted = await answer;
    this.#pendingPastes.delete(sequence);
    return accepted;
  }

  // ---- broker link ----------------------------------------------------------------------------

  #connect() {
    if (this.#closed) {
      return;
    }
    this.#publish("connecting", false, "Zedezaring to broker…");
    const socket = new this.#env.WebSocket(this.#env.brokerUrl);
    this.#socket = socket;
    this.#registered = false;
    const timer = this.#env.setTimeout(() => {
      this.#registrationFailed(socket, "The broker did not acknowledge registration in time.");
    }, registrationTimeoutMs);
    socket.onopen = () => {
      socket.send(JSON.stringify({
        type: "register", deviceId: this.#env.deviceId, platform: "windows", clientMode: "viewer",
      }));
    };
    socket.onmessage = (event) => {
      if (socket !== this.#socket || typeof event.data !== "string") {
        return;
      }
      let message;
      try {
        message = JSON.parse(event.data);
      } catch {
        return;
      }
      if (!isObject(message)) {
        return;
      }
      if (message.type === "registered") {
        if (message.deviceId !== this.#env.deviceId.toUpperCase() || message.clientMode !== "viewer") {
          if (!this.#registered) {
            this.#registrationFailed(socket, "The broker returned a mismatched registration.");
          }
          return;
        }
        this.#env.clearTimeout(timer);
        this.#registered = true;
        this.#reconnects = 0;
      } else if (message.type === "error" && !this.#registered) {
        this.#env.clearTimeout(timer);
        this.#registrationFailed(socket, "The broker rejected device registration.");
      }
      this.#handle(message).catch(() => {
        // A failure stops the handling of that message only.
      });
    };
    socket.onclose = () => {
      this.#env.clearTimeout(timer);
      if (socket !== this.#socket) {
        return;
      }
      if (this.#registered) {
        this.#disconnected();
      } else {
        this.#registrationFailed(socket, "The broker disconnected before registration completed.");
      }
    };
  }

  #registrationFailed(socket, reason) {
    if (socket !== this.#socket) {
      return;
    }
    this.#socket = null;
    socket.close();
    this.#publish("offline", true, `All broker endpoints are unavailable: ${reason}`);
    this.#scheduleReconnect();
  }

  #disconnected() {
    this.#socket = null;
    this.#registered = false;
    this.#useCompiledIce();
    this.#failIceRefresh();
    // Once a peer connection exists the session cannot go on without the broker; before that
    // the request is repeated on the next registration.
    if (this.#peer) {
      this.#resetSession();
    } else {
      this.#sessionId = null;
    }
    this.#publish("offline", false, "Broker disconnected");
    this.#scheduleReconnect();
  }

  #scheduleReconnect() {
    if (this.#closed || this.#reconnectTimer !== null) {
      return;
    }
    const delay = reconnectDelaysMs[Math.min(this.#reconnects++, reconnectDelaysMs.length - 1)];
    this.#reconnectTimer = this.#env.setTimeout(() => {
      this.#reconnectTimer = null;
      this.#connect();
    }, delay);
  }

  #send(message) {
    if (!this.#socket || this.#socket.readyState !== 1) {
      throw new Error("The signaling connection is not open.");
    }
    this.#socket.send(JSON.stringify(message));
  }

  #trySend(message) {
    try {
      this.#send(message);
    } catch {
      // Without a broker link the other side learns of the end from the broker.
    }
  }

  #sendSession(message) {
    if (this.#sessionId) {
      this.#send({ ...message, sessionId: this.#sessionId });
    }
  }

  // ---- signaling ------------------------------------------------------------------------------

  async #handle(message) {
    switch (message.type) {
      case "registered":
        return this.#onRegistered(message);
      case "ice.config":
        if (!this.#applyIce(message, false)) {
          this.#setError(
            "The broker supplied invalid relay settings. Existing network settings remain in use.",
          );
        }
        return undefined;
      case "zedezar.pending":
        this.#sessionId = text(message, "sessionId");
        return this.#publish("authenticating", false, "Authenticating with the remote device…");
      case "auth.challenge":
        return this.#answerChallenge(message);
      case "auth.result":
        return this.#onAuthResult(message);
      case "webrtc.answer":
        return this.#onAnswer(message);
      case "webrtc.ice":
        return this.#onRemoteCandidate(message);
      case "session.ended":
        return this.endSession(false);
      case "error":
        if (text(message, "code") === "device_offline" && this.#targetId && !this.#sessionId) {
          return this.#setError("The remote device is offline on all configured brokers.");
        }
        return this.#setError(text(message, "message") ?? "The broker reported an error.");
      default:
        return undefined;
    }
  }

  #onRegistered(message) {
    const acceptable = this.#applyIce(message, true);
    this.#turnRestEnabled = message.turnRestEnabled === true;
    this.#publish(
      "available",
      !acceptable,
      acceptable
        ? "Ready for secure connections"
        : "Broker relay settings are invalid; using built-in network settings",
    );
    if (this.#targetId && this.#password && !this.#sessionId) {
      this.#publish("connecting", false, `Contacting ${this.#targetId}…`);
      this.#send({ type: "zedezar.request", targetId: this.#targetId });
    }
  }

  async #answerChallenge(message) {
    const nonce = text(message, "nonce");
    const fromId = text(message, "fromId");
    const sessionId = this.#sessionId;
    if (!sessionId || !this.#password || !nonce || !fromId) {
      return this.#setError("The authentication challenge was incomplete.");
    }
    const epoch = this.#epoch;
    const proof = await createProof(this.#env.subtle, fromId, nonce, this.#password, sessionId);
    if (epoch === this.#epoch) {
      this.#sendSession({ type: "auth.proof", proof });
    }
    return undefined;
  }

  async #onAuthResult(message) {
    if (message.accepted !== true) {
      this.#setError(
        text(message, "reason") ?? "The password was incorrect or access was declined.",
      );
      this.#resetSession();
      return;
    }
    this.#publish(this.stage, false, "Authenticated. Establishing encrypted video…");
    const epoch = this.#epoch;
    await this.#refreshIceForPeer();
    if (epoch !== this.#epoch) {
      return;
    }
    const peer = this.#createPeer();
    const channel = peer.createDataChannel(control.channelLabel, { ordered: true, protocol: "sctp" });
    this.#attachChannel(channel);
    peer.addTransceiver("video", { direction: "recvonly" });
    const offer = await peer.createOffer();
    await peer.setLocalDescription(offer);
    if (peer === this.#peer) {
      this.#sendSession({ type: "webrtc.offer", sdp: peer.localDescription.sdp });
    }
  }

  async #onAnswer(message) {
    const sdp = text(message, "sdp");
    const peer = this.#peer;
    if (sdp === null || !peer) {
      return;
    }
    await peer.setRemoteDescription({ type: "answer", sdp });
    if (peer !== this.#peer) {
      return;
    }
    this.#remoteDescriptionSet = true;
    const queued = this.#pendingCandidates;
    this.#pendingCandidates = [];
    for (const candidate of queued) {
      await peer.addIceCandidate(candidate);
    }
  }

  async #onRemoteCandidate(message) {
    const entry = message.candidate;
    if (!isObject(entry)) {
      return;
    }
    const index = entry.sdpMLineIndex;
    if (index !== undefined && index !== null && !Number.isInteger(index)) {
      throw new Error("The broker sent a malformed message.");
    }
    const candidate = {
      candidate: text(entry, "candidate") ?? "",
      sdpMid: text(entry, "sdpMid"),
      sdpMLineIndex: index ?? null,
    };
    if (!this.#peer || !this.#remoteDescriptionSet) {
      this.#pendingCandidates.push(candidate);
      return;
    }
    await this.#peer.addIceCandidate(candidate);
  }

  // ---- relay servers --------------------------------------------------------------------------

  #applyIce(message, registration) {
    let parsed;
    try {
      parsed = parseBrokerIceServers(message);
    } catch {
      this.#failIceRefresh();
      return false;
    }
    if (parsed === undefined) {
      if (!registration) {
        return false;
      }
      this.#useCompiledIce();
    } else {
      this.#iceServers = parsed.servers;
      this.#turnRestEnabled = true;
      this.#iceExpiresAt = this.#env.now() + parsed.ttlSeconds * 1000;
    }
    this.#pendingIceRefresh?.resolve();
    return true;
  }

  // A browser has no relay of its own build: without the broker's, it connects directly.
  #useCompiledIce() {
    this.#iceServers = [];
    this.#turnRestEnabled = false;
    this.#iceExpiresAt = null;
  }

  get #iceFresh() {
    return this.#iceExpiresAt !== null && this.#iceExpiresAt - this.#env.now() > freshIceMarginMs;
  }

  #failIceRefresh() {
    this.#pendingIceRefresh?.reject(new Error("The broker disconnected."));
  }

  async #refreshIceForPeer() {
    if (!this.#turnRestEnabled || !this.#registered || this.#iceFresh) {
      return;
    }
    let settle;
    const refreshed = new Promise((resolve, reject) => {
      settle = { resolve, reject };
    });
    const timer = this.#env.setTimeout(() => settle.reject(new Error("time-out")), iceRefreshTimeoutMs);
    this.#pendingIceRefresh = settle;
    try {
      this.#send({ type: "ice.refresh" });
      await refreshed;
    } catch {
      // Judged by freshness below.
    } finally {
      this.#env.clearTimeout(timer);
      this.#pendingIceRefresh = null;
    }
    if (!this.#iceFresh) {
      this.#setError("Secure relay credentials could not be refreshed.");
      throw new Error("Secure relay credentials could not be refreshed.");
    }
  }

  // ---- peer connection ------------------------------------------------------------------------

  #createPeer() {
    const peer = new this.#env.RTCPeerConnection({ iceServers: this.#iceServers });
    this.#peer = peer;
    this.#remoteDescriptionSet = false;
    peer.onicecandidate = (event) => {
      if (peer !== this.#peer || !event.candidate || !event.candidate.candidate) {
        return;
      }
      const { candidate, sdpMid, sdpMLineIndex } = event.candidate;
      this.#trySendSession({
        type: "webrtc.ice",
        candidate: { candidate, sdpMid: sdpMid ?? null, sdpMLineIndex: sdpMLineIndex ?? null },
      });
    };
    peer.onconnectionstatechange = () => {
      if (peer !== this.#peer) {
        return;
      }
      if (peer.connectionState === "failed" || peer.connectionState === "disconnected") {
        this.endSession(true);
      } else if (peer.connectionState === "closed") {
        this.endSession(false);
      }
    };
    peer.ontrack = (event) => {
      if (peer !== this.#peer || event.streams.length === 0) {
        return;
      }
      this.stream = event.streams[0];
      this.sawViewing = true;
      this.#publish("viewing", false, "Encrypted screen session active");
    };
    return peer;
  }

  #trySendSession(message) {
    try {
      this.#sendSession(message);
    } catch {
      // Without a broker link the candidate cannot reach the other side anyway.
    }
  }

  #attachChannel(channel) {
    this.#channel = channel;
    channel.onopen = () => channel === this.#channel && this.#notify();
    channel.onclose = () => {
      if (channel !== this.#channel) {
        return;
      }
      this.#channel = null;
      this.#remoteControlEnabled = false;
      this.#remotePasteSupported = false;
      this.#completePendingPastes();
      this.#notify();
    };
    channel.onmessage = (event) => {
      if (channel === this.#channel && typeof event.data === "string") {
        this.#onControlMessage(event.data);
      }
    };
  }

  #onControlMessage(textMessage) {
    const message = control.decode(textMessage);
    if (!message) {
      return;
    }
    if (message.t === "hello") {
      this.#remoteControlEnabled = message.enabled === true;
      this.#remotePasteSupported =
        this.#remoteControlEnabled && Array.isArray(message.capabilities) &&
        message.capabilities.includes("pasteText");
      this.#notify();
    } else if (message.t === "pasteResult") {
      const complete = this.#pendingPastes.get(message.seq);
      this.#pendingPastes.delete(message.seq);
      complete?.(message.accepted === true);
    }
  }

  #sendControl(message) {
    if (!this.canSendRemoteControl) {
      return false;
    }
    try {
      this.#channel.send(message);
      return true;
    } catch {
      this.#remoteControlEnabled = false;
      this.#remotePasteSupported = false;
      this.#completePendingPastes();
      this.#notify();
      return false;
    }
  }

  #completePendingPastes() {
    const pending = [...this.#pendingPastes.values()];
    this.#pendingPastes.clear();
    for (const complete of pending) {
      complete(false);
    }
  }

  // Releases everything of the session and forgets the target and the password.
  #resetSession() {
    this.#epoch += 1;
    const peer = this.#peer;
    const channel = this.#channel;
    this.#peer = null;
    this.#channel = null;
    try {
      channel?.close();
    } catch {
      // Best effort.
    }
    try {
      peer?.close();
    } catch {
      // Best effort.
    }
    this.#completePendingPastes();
    this.#pendingCandidates = [];
    this.#remoteDescriptionSet = false;
    this.#remoteControlEnabled = false;
    this.#remotePasteSupported = false;
    this.#nextSequence = 1;
    this.#sessionId = null;
    this.#targetId = null;
    this.#password = null;
    this.stream = null;
  }

  #setError(message) {
    this.#publish(this.#registered ? "available" : "error", true, message);
  }

  #publish(stage, isError, status) {
    this.stage = stage;
    this.statusIsError = isError;
    this.status = status;
    this.#notify();
  }

  #notify() {
    this.dispatchEvent(new Event("change"));
  }
}
