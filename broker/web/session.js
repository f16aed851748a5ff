// One viewer session from a web browser, speaking the program's own wire: registration with the
// broker as a viewer, the request for one device, the password proof, the WebRTC offer with a
// receive-only video transceiver and the control channel, and the commands sent on it. State
// changes are announced with a "change" event; the page reads the public fields.

import { createProof } from "./auth_crypto.js";
import { ControlCommands } from "./control_commands.js";
import * as control from "./control_protocol.js";
import { PeerLink } from "./peer_link.js";
import { RelaySettings } from "./relay_settings.js";
import { candidateOf, decodeMessage, text } from "./signal_messages.js";

const registrationTimeoutMs = 10000;
const reconnectDelaysMs = [1000, 2000, 4000, 8000, 16000, 30000];
const looseIdPattern = /^NC-[A-Z2-9]{5}-[A-Z2-9]{5}-[A-Z2-9]{3}$/u;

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
  #peerLink;
  #relay;
  #commands;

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
    this.#relay = new RelaySettings(this.#env);
    this.#peerLink = new PeerLink(this.#env, {
      candidate: (candidate) => {
        try {
          this.#sendSession({ type: "webrtc.ice", candidate });
        } catch {
          // Without a broker link the candidate cannot reach the other side anyway.
        }
      },
      ended: (notifyRemote) => this.endSession(notifyRemote),
      stream: (stream) => {
        this.stream = stream;
        this.sawViewing = true;
        this.#publish("viewing", false, "Encrypted screen session active");
      },
    });
    this.#commands = new ControlCommands(this.#env, () => this.stage === "viewing", () => this.#notify());
  }

  get canSendRemoteControl() {
    return this.#commands.canSend;
  }

  get canPasteRemoteClipboard() {
    return this.#commands.canPaste;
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
    this.#commands.sendTap(longPress, x, y);
  }

  sendSwipe(x1, y1, x2, y2, durationMs) {
    this.#commands.sendSwipe(x1, y1, x2, y2, durationMs);
  }

  sendGlobalAction(action) {
    this.#commands.sendGlobalAction(action);
  }

  // true when the remote side accepted the paste. Throws ControlArgumentError for text that
  // breaks the paste rules.
  sendClipboardText(value) {
    return this.#commands.sendClipboardText(value);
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
      const message = decodeMessage(event.data);
      if (!message) {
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
    this.#relay.useCompiled();
    this.#relay.failPendingRefresh();
    // Once a peer connection exists the session cannot go on without the broker; before that
    // the request is repeated on the next registration.
    if (this.#peerLink.current) {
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
        if (!this.#relay.apply(message, false)) {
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
    const acceptable = this.#relay.applyRegistration(message);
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
    const peer = this.#peerLink.open(this.#relay.iceServers);
    const channel = peer.createDataChannel(control.channelLabel, { ordered: true, protocol: "sctp" });
    this.#commands.attach(channel);
    peer.addTransceiver("video", { direction: "recvonly" });
    const offer = await peer.createOffer();
    await peer.setLocalDescription(offer);
    if (peer === this.#peerLink.current) {
      this.#sendSession({ type: "webrtc.offer", sdp: peer.localDescription.sdp });
    }
  }

  async #onAnswer(message) {
    const sdp = text(message, "sdp");
    if (sdp !== null) {
      await this.#peerLink.applyAnswer(sdp);
    }
  }

  async #onRemoteCandidate(message) {
    const candidate = candidateOf(message);
    if (!candidate) {
      return;
    }
    await this.#peerLink.addRemoteCandidate(candidate);
  }

  async #refreshIceForPeer() {
    const requestRefresh = () => this.#send({ type: "ice.refresh" });
    if (this.#registered && !(await this.#relay.ensureFresh(requestRefresh))) {
      this.#setError("Secure relay credentials could not be refreshed.");
      throw new Error("Secure relay credentials could not be refreshed.");
    }
  }

  // Releases everything of the session and forgets the target and the password.
  #resetSession() {
    this.#epoch += 1;
    const peer = this.#peerLink.detach();
    const channel = this.#commands.detach();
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
    this.#commands.reset();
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
