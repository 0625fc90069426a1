// Runs the store's retry loop against scripted attempts. Each step answers one attempt:
// {ok}, {fail}, {hang} (never answers) or {hostKey, ok} (asks, then waits for the answer).
export function installConnectionDriver() {
  const pending = {};
  const runs = {};
  window.__conn = {
    runs,
    start(name, request, label, steps) {
      const run = { attempts: [], events: [], done: false };
      runs[name] = run;
      window.__harness.store
        .withConnection(
          request,
          label,
          (req, channel) => {
            const step = steps[Math.min(run.attempts.length, steps.length - 1)];
            run.attempts.push({ request: JSON.parse(JSON.stringify(req)), channel: channel.id });
            if (step.hang) return new Promise(() => {});
            if (step.hostKey) {
              window.__keloMock.emit(channel.id, step.hostKey);
              return new Promise((resolve, reject) => {
                pending[step.hostKey.requestId] = (accept) =>
                  accept ? resolve(step.ok) : reject({ code: "host_key_rejected", message: "Host key rechazada" });
              });
            }
            return step.fail ? Promise.reject(step.fail) : Promise.resolve(step.ok);
          },
          (event) => run.events.push(event),
        )
        .then(
          (result) => Object.assign(run, { result, done: true }),
          (error) => Object.assign(run, { error, done: true }),
        );
    },
  };
  window.__keloMock.on("hostkey_respond", ({ requestId, accept }) => {
    pending[requestId]?.(accept);
    return null;
  });
}
