// The control messages on the data channel "norvu-control-v1": one JSON object per text message
// with "v" and "t", and "seq" on every command and paste result.

export const channelLabel = "norvu-control-v1";
const version = 1;
const maxMessageBytes = 24576;
const maxPasteBytes = 8192;
const encoder = new TextEncoder();

export class ControlArgumentError extends Error {}

function withinMessageLimit(text) {
  return encoder.encode(text).length <= maxMessageBytes;
}

function validCoordinate(value) {
  return typeof value === "number" && Number.isFinite(value) && value >= 0 && value <= 1;
}

// JSON.parse cannot tell 3 from 3.0, so "seq" is checked on the text as well (see decode).
function validSequence(object) {
  return Number.isInteger(object.seq) && object.seq > 0;
}

function hasOnlyKeys(object, allowed) {
  return Object.keys(object).every((key) => allowed.includes(key));
}

export function validPasteText(value) {
  if (typeof value !== "string" || value.length === 0) {
    return false;
  }
  for (const character of value) {
    const code = character.codePointAt(0);
    if ((code < 32 && code !== 9 && code !== 10 && code !== 13) || code === 127) {
      return false;
    }
  }
  return encoder.encode(value).length <= maxPasteBytes;
}

export function tap(sequence, x, y, longPress) {
  return JSON.stringify({ v: version, t: longPress ? "longPress" : "tap", seq: sequence, x, y });
}

export function swipe(sequence, x1, y1, x2, y2, durationMs) {
  const duration = Math.min(3000, Math.max(80, durationMs));
  return JSON.stringify({ v: version, t: "swipe", seq: sequence, x1, y1, x2, y2, durationMs: duration });
}

export function global(action, sequence) {
  return JSON.stringify({ v: version, t: "global", seq: sequence, action });
}

export function pasteText(sequence, text) {
  if (!(sequence >= 1)) {
    throw new ControlArgumentError("Must be positive.");
  }
  if (!validPasteText(text)) {
    throw new ControlArgumentError(
      "Must be non-empty printable text no larger than 8192 UTF-8 bytes.",
    );
  }
  const message = JSON.stringify({ v: version, t: "pasteText", seq: sequence, text });
  if (!withinMessageLimit(message)) {
    throw new ControlArgumentError("Encoded command exceeds the message size limit.");
  }
  return message;
}

// A "seq" written with a fraction or an exponent ("3.0", "3e0") is not an integer on the wire.
function seqWrittenAsInteger(text) {
  const match = /"seq"\s*:\s*(-?[0-9][0-9.eE+-]*)/u.exec(text);
  return match !== null && /^[0-9]+$/u.test(match[1]);
}

// The message as an object when valid, otherwise null. Only what this page reads matters here
// ("hello" and "pasteResult"), but every type is checked as the program checks it.
export function decode(text) {
  if (typeof text !== "string" || text.length === 0 || !withinMessageLimit(text)) {
    return null;
  }
  let object;
  try {
    object = JSON.parse(text);
  } catch {
    return null;
  }
  if (object === null || typeof object !== "object" || Array.isArray(object) || object.v !== 1) {
    return null;
  }
  const sequenced = () => validSequence(object) && seqWrittenAsInteger(text);
  switch (object.t) {
    case "hello":
      return typeof object.enabled === "boolean" ? object : null;
    case "tap":
    case "longPress":
      return sequenced() && validCoordinate(object.x) && validCoordinate(object.y) ? object : null;
    case "swipe":
      return sequenced() &&
        ["x1", "y1", "x2", "y2"].every((key) => validCoordinate(object[key])) &&
        Number.isInteger(object.durationMs) &&
        object.durationMs >= 80 &&
        object.durationMs <= 3000
        ? object
        : null;
    case "global":
      return sequenced() && ["back", "home", "recents"].includes(object.action) ? object : null;
    case "pasteText":
      return hasOnlyKeys(object, ["v", "t", "seq", "text"]) &&
        sequenced() &&
        validPasteText(object.text)
        ? object
        : null;
    case "pasteResult":
      return hasOnlyKeys(object, ["v", "t", "seq", "accepted"]) &&
        sequenced() &&
        typeof object.accepted === "boolean"
        ? object
        : null;
    default:
      return null;
  }
}
