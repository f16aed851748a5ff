// Reading the broker's messages as the program does: a text member is absent when missing or
// null, and a member of another type makes the message malformed and stops its handling.

export const isObject = (value) => value !== null && typeof value === "object" && !Array.isArray(value);

function malformed() {
  return new Error("The broker sent a malformed message.");
}

// The message a text frame holds; null for anything but a JSON object.
export function decodeMessage(data) {
  let message;
  try {
    message = JSON.parse(data);
  } catch {
    return null;
  }
  return isObject(message) ? message : null;
}

// A text member: the string, or null when missing or null.
export function text(message, key) {
  const value = message[key];
  if (value === undefined || value === null) {
    return null;
  }
  if (typeof value !== "string") {
    throw malformed();
  }
  return value;
}

// The candidate of a "webrtc.ice" as the peer connection takes it; null when it has none.
export function candidateOf(message) {
  const entry = message.candidate;
  if (!isObject(entry)) {
    return null;
  }
  const index = entry.sdpMLineIndex;
  if (index !== undefined && index !== null && !Number.isInteger(index)) {
    throw malformed();
  }
  return {
    candidate: text(entry, "candidate") ?? "",
    sdpMid: text(entry, "sdpMid"),
    sdpMLineIndex: index ?? null,
  };
}
