// The commands this page sends on the session's control channel, and what the other side
// announces and answers there: whether it takes control and pastes, and each paste's answer.

import * as control from "./control_protocol.js";

const pasteTimeoutMs = 3000;

export class ControlCommands {
  #env;
  #mayControl;
  #notify;
  #channel = null;
  #remoteControlEnabled = false;
  #remotePasteSupported = false;
  #nextSequence = 1;
  #pendingPastes = new Map();

  // env: timers, as the session has them; mayControl: whether the session is at a stage that
  // takes commands; notify: called on every change of what may be sent.
  constructor(env, mayControl, notify) {
    this.#env = env;
    this.#mayControl = mayControl;
    this.#notify = notify;
  }

  get canSend() {
    return this.#mayControl() && this.#remoteControlEnabled && this.#channel?.readyState === "open";
  }

  get canPaste() {
    return this.canSend && this.#remotePasteSupported;
  }

  sendTap(longPress, x, y) {
    this.#send(control.tap(this.#nextSequence++, x, y, longPress));
  }

  sendSwipe(x1, y1, x2, y2, durationMs) {
    this.#send(control.swipe(this.#nextSequence++, x1, y1, x2, y2, durationMs));
  }

  sendGlobalAction(action) {
    this.#send(control.global(action, this.#nextSequence++));
  }

  // true when the remote side accepted the paste. Throws ControlArgumentError for text that
  // breaks the paste rules.
  async sendClipboardText(value) {
    if (!this.canPaste) {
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
    if (!this.#send(message)) {
      this.#pendingPastes.delete(sequence);
      return false;
    }
    const accepted = await answer;
    this.#pendingPastes.delete(sequence);
    return accepted;
  }

  attach(channel) {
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
        this.#receive(event.data);
      }
    };
  }

  // The channel, no longer this one's.
  detach() {
    const channel = this.#channel;
    this.#channel = null;
    return channel;
  }

  // Back to a session's start: no announcement heard, no paste waiting, numbers from 1.
  reset() {
    this.#completePendingPastes();
    this.#remoteControlEnabled = false;
    this.#remotePasteSupported = false;
    this.#nextSequence = 1;
  }

  #receive(textMessage) {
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

  #send(message) {
    if (!this.canSend) {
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
}
