// The session's peer connection: made for an offer, given the answer and the other side's
// candidates (held until the answer is set), and its own candidates, end and picture told to the
// session. Events of a connection that is no longer the current one are ignored.

export class PeerLink {
  #env;
  #events;
  #peer = null;
  #pendingCandidates = [];
  #remoteDescriptionSet = false;

  // env: the browser's RTCPeerConnection, as the session has it; events: candidate({ candidate,
  // sdpMid, sdpMLineIndex }), ended(notifyRemote), stream(stream).
  constructor(env, events) {
    this.#env = env;
    this.#events = events;
  }

  get current() {
    return this.#peer;
  }

  open(iceServers) {
    const peer = new this.#env.RTCPeerConnection({ iceServers });
    this.#peer = peer;
    this.#remoteDescriptionSet = false;
    peer.onicecandidate = (event) => {
      if (peer !== this.#peer || !event.candidate || !event.candidate.candidate) {
        return;
      }
      const { candidate, sdpMid, sdpMLineIndex } = event.candidate;
      this.#events.candidate({ candidate, sdpMid: sdpMid ?? null, sdpMLineIndex: sdpMLineIndex ?? null });
    };
    peer.onconnectionstatechange = () => {
      if (peer !== this.#peer) {
        return;
      }
      if (peer.connectionState === "failed" || peer.connectionState === "disconnected") {
        this.#events.ended(true);
      } else if (peer.connectionState === "closed") {
        this.#events.ended(false);
      }
    };
    peer.ontrack = (event) => {
      if (peer !== this.#peer || event.streams.length === 0) {
        return;
      }
      this.#events.stream(event.streams[0]);
    };
    return peer;
  }

  async applyAnswer(sdp) {
    const peer = this.#peer;
    if (!peer) {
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

  async addRemoteCandidate(candidate) {
    if (!this.#peer || !this.#remoteDescriptionSet) {
      this.#pendingCandidates.push(candidate);
      return;
    }
    await this.#peer.addIceCandidate(candidate);
  }

  // The connection, no longer this one's, and the candidates held for it dropped.
  detach() {
    const peer = this.#peer;
    this.#peer = null;
    this.#pendingCandidates = [];
    this.#remoteDescriptionSet = false;
    return peer;
  }
}
