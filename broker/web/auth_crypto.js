// The password proof: PBKDF2-HMAC-SHA-256 stretches the password into a key salted with the
// host's device ID, and an HMAC of the session ID and the host's nonce under that key is the
// proof. Web Crypto does the work, so the page needs a secure context.

export const iterations = 120000;
const saltPrefix = "zazad-urivade/pkey/v3|";
const encoder = new TextEncoder();

function hex(bytes) {
  return [...new Uint8Array(bytes)].map((b) => b.toString(16).padStart(2, "0")).join("");
}

// PBKDF2 (RFC 8018) with HMAC-SHA-256 as its pseudo-random function; length in bytes.
export async function pbkdf2HmacSha256(subtle, password, salt, iterationCount, length) {
  const base = await subtle.importKey("raw", password, "PBKDF2", false, ["deriveBits"]);
  const bits = await subtle.deriveBits(
    { name: "PBKDF2", hash: "SHA-256", salt, iterations: iterationCount },
    base,
    length * 8,
  );
  return new Uint8Array(bits);
}

// 64 lower-case hexadecimal digits.
export async function createProof(subtle, deviceId, nonce, password, sessionId) {
  const key = await pbkdf2HmacSha256(
    subtle,
    encoder.encode(password),
    encoder.encode(saltPrefix + deviceId),
    iterations,
    32,
  );
  const hmacKey = await subtle.importKey("raw", key, { name: "HMAC", hash: "SHA-256" }, false, [
    "sign",
  ]);
  key.fill(0);
  return hex(await subtle.sign("HMAC", hmacKey, encoder.encode(`${sessionId}|${nonce}`)));
}
