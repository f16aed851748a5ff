// What the page shows for a session's state, as the viewer window shows it: the remote screen
// while viewing, otherwise a card whose content follows from the failure text.

// state: {stage, status, statusIsError, sawViewing}; targetId names the device being reached.
export function viewFor(state, targetId) {
  if (state.stage === "viewing") {
    return { kind: "viewing" };
  }
  const failure = state.startFailure ?? (state.statusIsError ? state.status : null);
  if (failure) {
    return { kind: "failed", title: "Zedezarion failed", body: failure };
  }
  if (state.sawViewing) {
    return { kind: "ended", title: "Session ended", body: "The remote session has disconnected." };
  }
  return { kind: "connecting", title: `Zedezaring to ${targetId}`, body: state.status };
}
