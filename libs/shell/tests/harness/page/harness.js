// Test page of the shell harness. It records what the native side sends so the
// WebDriver test can look at it; every check lives in the test itself.
const rec = {
  menu: [],
  flood: [],
  keys: [],
  violations: [],
  early: null,
};
window.__rec = rec;

__kelo.listen('menu', (id) => rec.menu.push(id));
__kelo.listen('flood', (p) => rec.flood.push(p));
window.addEventListener('keydown', (e) => rec.keys.push({ key: e.key, ctrl: e.ctrlKey, shift: e.shiftKey }), true);
document.addEventListener('securitypolicyviolation', (e) =>
  rec.violations.push({ directive: e.effectiveDirective, blocked: e.blockedURI }));

// Asked at once: under --slow-setup this arrives while the setup step still runs.
__kelo.invoke('setup_done', {}).then((v) => { rec.early = v; });
document.body.dataset.ready = '1';
