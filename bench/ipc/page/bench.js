// Runs the measurements in the page and reports them to the program.
const ROUND_TRIPS = 20000;
const IN_FLIGHT = 32;
const ACK_BATCH = 64 * 1024;  // well below the shell's low watermark

async function roundTrips() {
  let next = 0;
  const t0 = performance.now();
  const lane = async () => {
    while (next < ROUND_TRIPS) {
      const i = next++;
      const r = await __kelo.invoke('ping', { i, text: 'abcdefghijklmnopqrstuvwxyz' });
      if (r.i !== i) throw new Error('wrong answer');
    }
  };
  await Promise.all(Array.from({ length: IN_FLIGHT }, lane));
  return ROUND_TRIPS / ((performance.now() - t0) / 1000);
}

async function bytes(total, chunk) {
  let received = 0, unacked = 0, done;
  const finished = new Promise((r) => { done = r; });
  const id = __kelo.channel((m) => {
    received += m.length;
    unacked += m.length;
    if (unacked >= ACK_BATCH) { __kelo.ack(id, unacked); unacked = 0; }
    if (received >= total) done();
  });
  const t0 = performance.now();
  await __kelo.invoke('push', { ch: { __channel: id }, total, chunk });
  await finished;
  const seconds = (performance.now() - t0) / 1000;
  __kelo.closeChannel(id);
  return total / seconds;
}

const report = {};
try {
  report.round_trips_per_s = await roundTrips();
  for (const chunk of [16384, 65536, 262144]) report[`bytes_per_s_${chunk}`] = await bytes(256 * 1024 * 1024, chunk);
} catch (e) {
  report.error = String(e);
}
await __kelo.invoke('report', report);
