// The sign-in and connection forms, sent from their dialogs.

function submitForm(form, errorLine, command, fieldsOf) {
  form.addEventListener('submit', async (event) => {
    event.preventDefault();
    const button = form.querySelector('button[type="submit"]');
    button.disabled = true;
    errorLine.textContent = '';
    let answer;
    try {
      answer = await api(command, fieldsOf(form.elements));
    } catch (error) {
      errorLine.textContent = messageOf(error);
      button.disabled = false;
      return;
    }
    form.reset();
    form.closest('dialog').close();
    clearNotice();
    try {
      await refreshState(typeof answer === 'string' ? answer : undefined);
      page.page = 1;
      await loadList();
    } catch (error) {
      showNotice(messageOf(error));
    } finally {
      button.disabled = false;
    }
  });
}

function clearPasswords(dialog) {
  for (const input of dialog.querySelectorAll('input[type="password"]')) input.value = '';
}
