import { describe, it, before, after } from "node:test";
import assert from "node:assert/strict";
import { openPage } from "./support/browser.mjs";

describe("prompt dialogs", () => {
  let page;
  before(async () => (page = await openPage({ harness: true })));
  after(() => page.close());

  // Starts a store prompt and keeps its answer in window.__answers[name].
  const ask = (name, method, ...args) =>
    page.evaluate(({ name, method, args }) => {
      window.__answers ??= {};
      window.__harness.store[method](...args).then((a) => (window.__answers[name] = a));
    }, { name, method, args });
  const answer = async (name) => {
    await page.waitForFunction((n) => window.__answers && n in window.__answers, name);
    return page.evaluate((n) => window.__answers[n], name);
  };

  it("answers queued prompts strictly in order, one dialog at a time", async () => {
    await ask("first", "confirm", "Eliminar web", "Se borrará el host.", "Eliminar", true);
    await ask("second", "askText", "Renombrar", "Nombre", "viejo", "Guardar");
    const confirm = page.getByRole("dialog", { name: "Eliminar web" });
    await confirm.waitFor();
    assert.equal(await page.getByRole("dialog").count(), 1);
    // A destructive confirmation starts on "Cancelar".
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Cancelar");
    await confirm.getByRole("button", { name: "Eliminar" }).click();
    assert.equal(await answer("first"), true);

    const input = page.getByRole("dialog", { name: "Renombrar" });
    await input.waitFor();
    const field = input.getByLabel("Nombre");
    assert.equal(await field.inputValue(), "viejo");
    const selected = await page.evaluate(() => [document.activeElement.selectionStart, document.activeElement.selectionEnd]);
    assert.deepEqual(selected, [0, 5]);
    await field.fill("   ");
    assert.equal(await input.getByRole("button", { name: "Guardar" }).isDisabled(), true);
    await page.keyboard.press("Enter");
    assert.equal(await input.isVisible(), true);
    await field.fill("  nuevo nombre  ");
    await page.keyboard.press("Enter");
    assert.equal(await answer("second"), "nuevo nombre");
  });

  it("a plain confirmation focuses its action; Escape answers false; cancelled input gives null", async () => {
    await ask("c", "confirm", "Cerrar pestaña", "¿Seguro?", "Cerrar", false);
    await page.getByRole("dialog", { name: "Cerrar pestaña" }).waitFor();
    assert.equal(await page.evaluate(() => document.activeElement.textContent), "Cerrar");
    await page.keyboard.press("Escape");
    assert.equal(await answer("c"), false);

    await ask("t", "askText", "Carpeta nueva", "Nombre", "", "Crear");
    await page.getByRole("dialog", { name: "Carpeta nueva" }).getByRole("button", { name: "Cancelar" }).click();
    assert.equal(await answer("t"), null);
  });

  it("keeps the focus while open: a control behind the dialog that takes it hands it back", async () => {
    await page.evaluate(() => {
      const behind = document.createElement("textarea");
      behind.id = "behind";
      document.body.append(behind);
    });
    await ask("k", "askText", "Renombrar", "Nombre", "viejo", "Guardar");
    const field = page.getByRole("dialog", { name: "Renombrar" }).getByLabel("Nombre");
    await field.waitFor();
    await page.evaluate(() => document.getElementById("behind").focus());
    assert.equal(await field.evaluate((el) => el === document.activeElement), true);
    await page.keyboard.press("End");
    await page.keyboard.type("x");
    await page.keyboard.press("Enter");
    assert.equal(await answer("k"), "viejox");
    // Once the dialog is gone the page's own controls keep the focus they are given.
    await page.evaluate(() => document.getElementById("behind").focus());
    assert.equal(await page.evaluate(() => document.activeElement.id), "behind");
    await page.evaluate(() => document.getElementById("behind").remove());
  });

  it("a credential field cannot be submitted empty", async () => {
    await page.evaluate(() => {
      window.__harness.store
        .withConnection({ quick: { username: "u", hostname: "h", port: 22 } }, "u@h", () => Promise.reject({ code: "needs_password", message: "" }))
        .then((r) => (window.__answers.cred = r));
    });
    const dialog = page.getByRole("dialog", { name: "Contraseña para u@h" });
    await dialog.waitFor();
    assert.equal(await dialog.getByRole("button", { name: "Continuar" }).isDisabled(), true);
    await page.keyboard.press("Enter");
    assert.equal(await dialog.isVisible(), true);
    assert.equal(await dialog.getByLabel("Guardar en el llavero del sistema").isChecked(), false);
    await page.keyboard.press("Escape");
    assert.equal(await answer("cred"), null);
  });
});
